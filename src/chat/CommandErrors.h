#pragma once
// The two ways a command line fails to parse. The chat path builds its answers from the fields,
// not from what().
#include <stdexcept>
#include <string>

namespace vek::server {

// A required argument is missing.
class CommandParseError : public std::runtime_error {
 public:
  CommandParseError(std::string command_name, std::string message);
  const std::string& CommandName() const { return command_name_; }
  const std::string& Message() const { return message_; }

 private:
  std::string command_name_;
  std::string message_;
};

// A token does not convert to its argument's type.
class ArgumentParseError : public std::runtime_error {
 public:
  ArgumentParseError(std::string argument_name, std::string message);
  const std::string& ArgumentName() const { return argument_name_; }
  const std::string& Message() const { return message_; }

 private:
  std::string argument_name_;
  std::string message_;
};

}  // namespace vek::server
