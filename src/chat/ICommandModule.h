#pragma once
// A named group of slash commands, registered with the command service at start-up.

namespace vek::server {

class ICommandModule {
 public:
  virtual ~ICommandModule() = default;
  // The module's title.
  virtual const char* GetName() const = 0;
  // Adds the module's commands to the command service the module was built with.
  virtual void RegisterCommands() = 0;
};

}  // namespace vek::server
