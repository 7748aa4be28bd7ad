// The accept loop, the connection callbacks and the shutdown of the server.
#include <fmt/format.h>
#include <spdlog/logger.h>
#include <thread>

#include "career/OnlineCareerService.h"
#include "chat/AnnouncementService.h"
#include "chat/DialogService.h"
#include "chat/ICommandModule.h"
#include "core/ClientLogRoads.h"
#include "core/ConnectionPurgatory.h"
#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "http/WatchdogBridge.h"
#include "login/BanService.h"
#include "login/RoleService.h"
#include "login/gpauth/IAuthService.h"
#include "racing/LobbyService.h"
#include "server/CoreServer.h"

#include "core/Logger.h"
#include "webapi/WebApiServer.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/GameListener.h"
#include "wire/rivo/StreamClient.h"
#include "world/SyncBroadcaster.h"
#include "world/TimesyncSystem.h"

namespace vek::server {

namespace asio = boost::asio;
using asio::ip::tcp;
using components::SignedPlayer;

namespace {

std::string PeerAddressText(const rivo::DualConnection& connection) {
  return rivo::PlainAddressText(connection.PeerAddress());
}

}  // namespace

bool CoreServer::RunLoop() {
  bool port_open = false;
  try {
    const std::uint16_t port = options_.game_port.value_or(config_file_->Config().multiplayer.gamePort);
    logger_->info("VEK Server starting up at <any>:{}", port);
    rivo::ListenerOptions where;
    where.address = options_.game_address;
    where.port = port;
    where.logger = logger_;
    where.dropped_lines = [roads = log_roads_](const boost::asio::ip::address& from) {
      return roads->dropped_datagrams->Take(rivo::PlainAddressText(from));
    };
    rivo::GameListener::Callbacks callbacks;
    callbacks.on_accept = [this](tcp::socket socket) {
      boost::system::error_code error;
      const tcp::endpoint remote = socket.remote_endpoint(error);
      log_roads_->connects->Log(*logger_, spdlog::level::info,
                                error ? std::string() : rivo::PlainAddressText(remote.address()),
                                "New incoming connection");
      AcceptConnection(std::move(socket));
    };
    callbacks.on_accept_error = [this](const boost::system::error_code& error) {
      logger_->warn("vek::CoreServer.RunLoop() => accept() failed: '{}'", error.message());
      std::this_thread::sleep_for(kAcceptRetryPause);
    };
    callbacks.on_datagram_handled = [this](rivo::DualConnection& connection) {
      OnDatagramHandled(connection);
      if (options_.on_datagram_handled) options_.on_datagram_handled(connection);
    };
    callbacks.on_datagram_error = options_.on_datagram_error;
    auto listener = std::make_shared<rivo::GameListener>(io_, where, *handlers_,
                                                         services_.network->Registry(), std::move(callbacks));
    {
      std::lock_guard lock(listener_mutex_);
      listener_ = listener;
    }
    port_open = true;
    listening_port_ = listener->Port();
    if (!stopping_) listener->AcceptLoop();
  } catch (const std::exception& e) {
    logger_->error("VEK server caught exception: '{}'", e.what());
  } catch (...) {
    logger_->error("VEK has caught an unknown exception");
  }
  listening_port_ = 0;
  std::shared_ptr<rivo::GameListener> listener;
  {
    std::lock_guard lock(listener_mutex_);
    listener = std::move(listener_);
  }
  if (listener) listener->Stop();
  ShutDown();
  return port_open;
}

void CoreServer::Stop() {
  // At once, not when the accept loop has ended: until then a free worker would start a queued
  // sign-in, and a sign-in already running would announce its player after the stop.
  EndSignInsInProgress();
  StopAccepting();
}

void CoreServer::StopOnSignal(int signal) {
  // Before the signal's line: nobody joins the game after it.
  EndSignInsInProgress();
  logger_->info("Received signal {}; shutting down (a second signal ends the server at once)", signal);
  if (services_.career) services_.career->NameSettlingInFlight();
  logger_->flush();
  StopAccepting();
}

void CoreServer::StopAccepting() {
  stopping_ = true;
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_->Stop();
}

void CoreServer::AcceptConnection(tcp::socket socket) {
  const std::uint32_t id = services_.network->NextConnectionId();
  auto connection = std::make_shared<rivo::DualConnection>(id, logger_);
  // The callbacks hold the connection, so that it outlives every call its transport can still
  // make; the transport drops them once reading has ended.
  connection->Start(
      rivo::AcceptedSocket{std::move(socket)}, handlers_,
      [this, connection](rivo::DualConnection& c, rivo::HandlerResult result) { OnPacketHandled(c, result); },
      [this, connection](rivo::DualConnection& c, const boost::system::error_code& error) {
        OnConnectionError(c, error);
      },
      [this, connection](rivo::DualConnection& c, const std::exception& error) {
        OnConnectionException(c, error);
      });
  HoldServer(*connection);
  // Listed before its first packet can be handled, so that every callback finds it.
  services_.network->AddConnection(connection);
  connection->BeginRead();
}

void CoreServer::HoldServer(rivo::DualConnection& connection) {
  // Every connection holds its server, and with it the I/O context its socket and timers belong to.
  connection.SetOwner(shared_from_this());
}

// The mishandled road: the line is written even when another road has ended the connection
// already (its socket still open), which then ends nothing more.
void CoreServer::OnPacketHandled(rivo::DualConnection& connection, rivo::HandlerResult result) {
  if (services_.purgatory) ConnectionPurgatory::Touch(connection, *clock_);
  if (result != rivo::HandlerResult::Mishandled && !connection.IsClosing()) return;

  if (const auto remote = connection.GetStreamClient()->RemoteEndpoint()) {
    const std::string address = rivo::PlainAddressText(remote->address());
    log_roads_->drops->Log(*logger_, spdlog::level::info, address, "Removing connection {}:{}", address,
                           remote->port());
  }
  services_.network->EndConnection(connection, "Packet mishandled");
}

void CoreServer::OnConnectionError(rivo::DualConnection& connection, const boost::system::error_code& error) {
  // Work still in flight for the connection (a sign-in on the worker pool) sees it going.
  connection.SetClosing();
  try {
    services_.network->EndConnection(connection, fmt::format("TCP disconnection: ec={}", error.value()), [&] {
      if (const auto player = connection.FindComponent<SignedPlayer>()) {
        log_roads_->closes->Log(*logger_, spdlog::level::warn, PeerAddressText(connection),
                                "Player '{}'[{}] left the game (ec={})", player->Name(), player->Uid(),
                                error.value());
      } else {
        log_roads_->closes->Log(*logger_, spdlog::level::warn, PeerAddressText(connection),
                                "Client [id={}] disconnected with errcode {}", connection.ConnectionId(),
                                error.value());
      }
    });
  } catch (const std::exception& e) {
    logger_->error("vek::CoreServer.OnConnectionError() => Caught exception: {}", e.what());
  }
}

// Ends nothing itself: the transport then marks the connection closing and reports the packet as
// mishandled, which ends it.
void CoreServer::OnConnectionException(rivo::DualConnection& connection, const std::exception& error) {
  if (!services_.network->GetConnectionById(connection.ConnectionId())) return;
  if (const auto player = connection.FindComponent<SignedPlayer>()) {
    log_roads_->drops->Log(*logger_, spdlog::level::warn, PeerAddressText(connection),
                           "Player '{}'[{}] disconnected due to an exception: {}", player->Name(),
                           player->Uid(), error.what());
  } else {
    log_roads_->drops->Log(*logger_, spdlog::level::warn, PeerAddressText(connection),
                           "Client [id={}] disconnected due to an exception: {}", connection.ConnectionId(),
                           error.what());
  }
}

// A datagram never ends a connection; one that reached a handler counts as a sign of life.
void CoreServer::OnDatagramHandled(rivo::DualConnection& connection) {
  if (services_.purgatory) ConnectionPurgatory::Touch(connection, *clock_);
}

// Marked under the player's broadcast lock: a sign-in either announced its player before, or sees
// the mark and announces nothing.
void CoreServer::EndSignInsInProgress() {
  // Nobody is left to answer the work that waits on the pool: it is dropped, and no backend is
  // asked on behalf of a connection about to close. The web API's is refused at once, so that its
  // clients hear of it rather than wait for a server that is going.
  if (handlers_) handlers_->StopWork();
  if (services_.web_api) services_.web_api->StopWork();
  // An identity ban of tens of thousands of records would hold the stop for as long as it writes:
  // it ends after its current transaction, and its command names what is left unwritten.
  if (services_.bans) services_.bans->StopWriting();
  if (!services_.network) return;
  for (const auto& connection : services_.network->Connections()) {
    const auto player = connection->FindComponent<SignedPlayer>();
    if (!player) {
      connection->SetClosing();
      continue;
    }
    player->WithJoinBroadcast([&](bool join_broadcast_sent) {
      if (!join_broadcast_sent) connection->SetClosing();
    });
  }
}

void CoreServer::ShutDown() {
  if (shut_down_) return;
  shut_down_ = true;
  // Again, for a loop that ended on its own (an error) rather than by Stop: a sign-in still running
  // joins nobody.
  EndSignInsInProgress();
  // Nobody waits for the answers of the sign-ins and account checks still at a backend: they end
  // now rather than at their deadlines, so the stop waits on no backend.
  if (services_.roles) services_.roles->Stop();
  if (auth_service_) auth_service_->Stop();
  // Nothing may use a connection once its I/O context is gone: the threads that reach connections
  // stop first, then every connection is closed, then its last writes are let through.
  if (services_.purgatory) services_.purgatory->Stop();
  if (services_.telemetry) services_.telemetry->Stop();
  if (services_.watchdog) services_.watchdog->Stop();
  if (services_.web_api) services_.web_api->Stop();
  // What a player was given or told settles for a while, not for as long as every queued award
  // would take: each piece left then is named again, so that nothing owed is left without a line.
  if (services_.career) services_.career->Shutdown();
  // A thread left running could hold the last reference to a connection, and so end the whole
  // server on that very thread, which cannot join itself.
  if (services_.lobbies) services_.lobbies->Stop();
  if (services_.sync_broadcaster) services_.sync_broadcaster->Stop();
  if (services_.announcements) services_.announcements->Stop();
  if (services_.timesync) services_.timesync->Stop();
  for (const auto& module : command_modules_) module->Stop();
  // The connections close below without ending one by one: their open dialogs go here.
  if (services_.dialogs) services_.dialogs->Stop();
  if (services_.network) {
    for (const auto& connection : services_.network->Connections()) {
      connection->SetClosing();
      services_.network->CloseConnection(connection->ConnectionId());
    }
  }
  // A handler still at work on the pool finishes; nothing new is started.
  workers_.join();
  backend_waits_.join();
  work_guard_.reset();
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDrain;
  while (!io_.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  io_threads_.StopAndJoin();
  // Written back here rather than only when the server object goes: a completion still queued
  // when the I/O threads stopped may hold the object past the end of the program.
  WriteConfigurationBack();
  // The console this server opened itself ends with it; one it was given is its giver's to end.
  if (!options_.start_log) StopConsole(*logger_);
}

}  // namespace vek::server
