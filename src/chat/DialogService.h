#pragma once
// Server-driven dialogs on the clients. The dialog table and its operations come with the chat
// subsystem.
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace vek::server {

class DialogService {
 public:
  static constexpr std::string_view component_name = "class vek::server::DialogService";

  explicit DialogService(std::shared_ptr<spdlog::logger> logger);
  DialogService(const DialogService&) = delete;
  DialogService& operator=(const DialogService&) = delete;

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vek::server
