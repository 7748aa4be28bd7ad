#pragma once
// A named group of slash commands: its table is registered with the command service at start-up.
#include "chat/CommandTable.h"

namespace vek::server {

class ICommandModule {
 public:
  virtual ~ICommandModule() = default;
  // The module's title.
  virtual const char* GetName() const = 0;
  // The module's commands; their handlers use the module, which outlives the command service's use.
  virtual CommandTable Commands() = 0;
  // Ends and waits for what the module runs on a thread of its own; the server's stop calls it.
  virtual void Stop() {}
};

}  // namespace vek::server
