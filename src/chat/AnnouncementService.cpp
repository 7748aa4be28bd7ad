/*
 * Sends chat announcements drawn at random from texts loaded out of pack files. The constructor
 * reads the join and game packs named in the configuration, then schedules a game announcement on
 * its own timer thread at a clamped interval. Join announcements go to one connection, while game
 * announcements and administrator broadcasts go to everyone. Every line carries the configured
 * broadcast prefix. A pack that fails to load only logs a warning and adds no texts.
 */
#include "chat/AnnouncementService.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <spdlog/logger.h>

#include "chat/AnnouncementPack.h"
#include "chat/ChatService.h"
#include "core/components/SignedPlayer.h"
#include "wire/Vyjson.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// A missing or empty file throws here, and a parse error from vyjson also propagates.
// LoadAnnouncementPack catches all of them.
std::vector<std::string> ReadAnnouncementPack(const std::string& path) {
  std::ifstream file(path);
  if (!file || !file.good()) throw std::runtime_error("Announcement pack file not found");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (text.empty()) throw std::runtime_error("Announcement pack file empty");
  return vyjson::from_json<AnnouncementPack>(vyjson::parse(text)).announcements;
}

// The administrator as the log names them: the player's name, else the connection.
std::string AdministratorName(const rivo::DualConnection& connection) {
  // Falls back to "#" plus the connection id when the connection has no signed player.
  if (const auto player = connection.FindComponent<components::SignedPlayer>()) return player->Name();
  return "#" + std::to_string(connection.ConnectionId());
}

}  // namespace

AnnouncementService::AnnouncementService(std::shared_ptr<spdlog::logger> logger,
                                         std::shared_ptr<ChatService> chat,
                                         std::shared_ptr<NetworkService> network,
                                         const AnnouncementsConfig& announcements,
                                         std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      chat_(std::move(chat)),
      network_(std::move(network)),
      config_(announcements),
      rng_(std::random_device{}()),
      thread_("vek::AnnouncementService", std::move(clock), logger_) {
  // Texts from several packs are concatenated in configuration order into one pool per kind.
  for (const std::string& path : config_.joinAnnouncementPacks) LoadAnnouncementPack(path, join_texts_);
  for (const std::string& path : config_.gameAnnouncementPacks) LoadAnnouncementPack(path, game_texts_);

  std::int32_t interval = config_.gameAnnouncementIntervalSeconds;
  // Any configured value below kMinimumIntervalSeconds, including zero or a negative value, is
  // raised to that minimum.
  if (interval < kMinimumIntervalSeconds) {
    logger_->warn("vek::AnnouncementService => gameAnnouncementIntervalSeconds {} is below {}; using {}",
                  interval, kMinimumIntervalSeconds, kMinimumIntervalSeconds);
    interval = kMinimumIntervalSeconds;
  }
  // The task captures this, so the destructor's Stop must end the thread before the members go.
  thread_.Every(
      std::chrono::seconds(interval), [this](const Clock&) { GameAnnouncement(); }, "Game announcement");
}

AnnouncementService::~AnnouncementService() {
  Stop();
}

void AnnouncementService::Stop() {
  thread_.Stop();
}

void AnnouncementService::LoadAnnouncementPack(const std::string& path,
                                               std::vector<std::string>& texts) const {
  try {
    std::vector<std::string> pack = ReadAnnouncementPack(path);
    texts.insert(texts.end(), std::make_move_iterator(pack.begin()), std::make_move_iterator(pack.end()));
  } catch (const std::exception& error) {
    logger_->warn(
        "vek::AnnouncementService.LoadAnnouncementPack => Failed to load AnnouncementPack at path '{}': {}",
        path, error.what());
  }
}

void AnnouncementService::SendJoinAnnouncement(rivo::DualConnection& connection) {
  // Draw needs a non-empty pool: for an empty one, texts.size() - 1 would wrap to the largest
  // size_t.
  if (join_texts_.empty()) return;
  ChatService::SendChatMessage(connection, 0, Line(Draw(join_texts_)));
}

void AnnouncementService::BroadcastAnnouncement(std::string_view text) const {
  chat_->BroadcastMessage(0, Line(text));
}

void AnnouncementService::GameAnnouncement() {
  if (game_texts_.empty()) return;
  BroadcastAnnouncement(Draw(game_texts_));
}

void AnnouncementService::BroadcastFrom(rivo::DualConnection& from, const std::string& message) const {
  // A relay that AdmitRelay refuses is neither sent nor logged.
  if (!chat_->AdmitRelay(from, message)) return;
  chat_->RelayToAll(from.ConnectionId(), 0, Line(message));
  logger_->info("Administrator '{}' broadcast '{}'", AdministratorName(from), message);
}

const std::string& AnnouncementService::Draw(const std::vector<std::string>& texts) {
  std::uniform_int_distribution<std::size_t> pick(0, texts.size() - 1);
  // The generator is shared between the timer thread and the callers of join announcements, so
  // drawing takes the lock.
  std::lock_guard lock(rng_mutex_);
  // Returns a reference into the pool, which stays valid because the pools are only filled in the
  // constructor.
  return texts[pick(rng_)];
}

std::string AnnouncementService::Line(std::string_view text) const {
  // The prefix and the text are joined by one space.
  return fmt::format("{} {}", config_.broadcastPrefix, text);
}

}  // namespace vek::server
