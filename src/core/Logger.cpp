#include "core/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/EscapingLogFormatter.h"

namespace vek::server {

namespace {

// The log names players' addresses: the server's owner and group may read it, nobody else.
constexpr mode_t kLogFileMode = 0640;

// Group writing and everything for others: what the log's mode leaves out. Group execution means
// nothing for a log and is left as it is.
constexpr mode_t kLogFileNarrowed = 0027;

// Makes the file, when missing, with the log's mode before the sink opens it, since the sink
// itself would make it readable by everyone; the sink then opens a file that is there. A file
// left open to others by an earlier build is narrowed, never widened; only a regular file, so
// that a log path naming a device never changes the device. Runs again for each new file after a
// rotation.
spdlog::file_event_handlers LogFileCreation() {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const spdlog::filename_t& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
    if (fd < 0) return;
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && (file.st_mode & kLogFileNarrowed) != 0) {
      // A file of another owner keeps its mode: the server may not change it.
      (void)::fchmod(fd, file.st_mode & 07777 & ~kLogFileNarrowed);
    }
    ::close(fd);
  };
  return handlers;
}

}  // namespace

std::shared_ptr<spdlog::logger> MakeServerLogger(const std::string& name, const std::string& logPath,
                                                 const LogFileLimits& limits) {
  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
  auto file =
      std::make_shared<spdlog::sinks::rotating_file_sink_mt>(logPath, limits.max_bytes, limits.kept_files,
                                                             /*rotate_on_open=*/false, LogFileCreation());
  auto logger = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{console, file});
  logger->set_formatter(std::make_unique<EscapingLogFormatter>());
  logger->flush_on(spdlog::level::trace);
  // The empty name is the default logger's: a server named "" still starts, unregistered.
  if (!spdlog::get(name)) spdlog::register_logger(logger);
  return logger;
}

}  // namespace vek::server
