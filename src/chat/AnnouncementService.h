#pragma once
// Server-authored chat lines: a join announcement to each player who has just signed in, a game
// announcement to everybody at a fixed interval (on the service's own thread), and an
// administrator's broadcast (the "broadcast" command). Every line begins with the configured prefix and one
// space.
//
// Threading: the text lists are filled by the constructor before the thread starts and only read
// afterwards. The one random generator is shared by the join announcements (I/O threads) and the
// game announcements (the service thread); rng_mutex_ keeps its uses apart. No lock of this service
// is held while a line is sent.
#include <cstddef>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/ServiceThread.h"
#include "core/config/AnnouncementsConfig.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class ChatService;
class NetworkService;

class AnnouncementService {
 public:
  // A shorter pause would flood every player with lines. The configuration file refuses a smaller
  // value at start-up; one in a configuration built in code is raised to it.
  static constexpr std::int32_t kMinimumIntervalSeconds = 1;

  // Loads the packs and starts the announcement thread (its first announcement goes out at once).
  AnnouncementService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
                      std::shared_ptr<NetworkService> network, const AnnouncementsConfig& announcements,
                      std::shared_ptr<const Clock> clock);
  // Stops the announcement thread and waits for it.
  ~AnnouncementService();
  // As the destructor; the server's stop calls it.
  void Stop();
  AnnouncementService(const AnnouncementService&) = delete;
  AnnouncementService& operator=(const AnnouncementService&) = delete;

  // Appends the texts of the pack at path to texts, all or none; a pack that cannot be read is
  // logged and leaves texts as they were.
  void LoadAnnouncementPack(const std::string& path, std::vector<std::string>& texts) const;

  // One random join announcement to this player alone; nothing when there are no join texts.
  // Called by the sign-in right after the player's arrival has been broadcast.
  void SendJoinAnnouncement(rivo::DualConnection& connection);
  // The announcement line to every connection.
  void BroadcastAnnouncement(std::string_view text) const;
  // The "broadcast" command: an administrator's line, relayed to every connection as an
  // announcement when the sender's allowance admits it, and logged.
  void BroadcastFrom(rivo::DualConnection& from, const std::string& message) const;

 private:
  // One pass of the announcement thread: a random game announcement, when there are any.
  void GameAnnouncement();
  // A random text of the list, which must not be empty.
  const std::string& Draw(const std::vector<std::string>& texts);
  std::string Line(std::string_view text) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<NetworkService> network_;
  const AnnouncementsConfig config_;
  std::vector<std::string> join_texts_;
  std::vector<std::string> game_texts_;
  std::mutex rng_mutex_;
  // Guarded by rng_mutex_.
  std::mt19937 rng_;
  // Last: it stops, and so no pass runs any more, before anything above goes.
  ServiceThread thread_;
};

}  // namespace vek::server
