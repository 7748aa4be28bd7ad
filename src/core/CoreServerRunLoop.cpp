// The accept loop, the connection callbacks and the shutdown of the server.
#include <fmt/format.h>
#include <span>
#include <thread>

#include "career/OnlineCareerService.h"
#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "chat/DialogService.h"
#include "core/ConnectionPurgatory.h"
#include "core/CoreServer.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "login/RoleService.h"
#include "login/gpauth/IAccountService.h"
#include "login/gpauth/IAuthService.h"
#include "racing/LobbyService.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/DatagramRouting.h"
#include "wire/rivo/DualConnection.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"
#include "world/TimesyncSystem.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using components::SignedPlayer;

bool CoreServer::RunLoop() {
  bool port_open = false;
  std::unique_ptr<rivo::DatagramConnection> udp;
  try {
    const std::uint16_t port = configFile_->Config().multiplayer.gamePort;
    logger_->info("VEK Server starting up at <any>:{}", port);
    OpenGamePort(port, udp);
    port_open = true;
    AcceptLoop();
  } catch (const std::exception& e) {
    logger_->error("VEK server caught exception: '{}'", e.what());
  } catch (...) {
    logger_->error("VEK has caught an unknown exception");
  }
  datagramConnection_ = nullptr;
  if (udp) udp->Close();
  ShutDown();
  return port_open;
}

void CoreServer::Stop() {
  stopping_ = true;
  const std::uint16_t port = listeningPort_;
  if (port == 0) return;
  // A blocking accept cannot be interrupted from another thread without a race on the acceptor,
  // so the loop is woken by one last connection of its own.
  try {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  } catch (const std::exception&) {
    // Not listening (any more): the loop sees the flag before its next accept.
  }
}

// Each step raises the socket library's error, whose text names the step ("open", "set_option",
// "bind", "listen").
void CoreServer::OpenGamePort(std::uint16_t port, std::unique_ptr<rivo::DatagramConnection>& udp) {
  acceptor_.open(tcp::v4());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(tcp::endpoint(asio::ip::address_v4::any(), port));
  acceptor_.listen(asio::socket_base::max_listen_connections);

  udp::socket udp_socket(io_);
  udp_socket.open(udp::v4());
  udp_socket.bind(udp::endpoint(asio::ip::address_v4::any(), port));
  udp = std::make_unique<rivo::DatagramConnection>(
      std::move(udp_socket), [this](const udp::endpoint& sender, std::vector<std::uint8_t>& buffer,
                                    std::size_t bytes) { OnDatagram(sender, buffer, bytes); });
  datagramConnection_ = udp.get();
  listeningPort_ = port;
}

void CoreServer::AcceptLoop() {
  while (!stopping_) {
    boost::system::error_code error;
    acceptor_.accept(peerSocket_, error);
    if (stopping_) break;
    if (error) {
      logger_->warn("vek::CoreServer.RunLoop() => accept() failed: '{}'", error.message());
      std::this_thread::sleep_for(kAcceptRetryPause);
      continue;
    }
    logger_->info("New incoming connection");
    // The moved-from socket is free for the next accept.
    AcceptConnection(std::move(peerSocket_));
  }
  boost::system::error_code ignored;
  peerSocket_.close(ignored);
  acceptor_.close(ignored);
}

void CoreServer::AcceptConnection(tcp::socket socket) {
  const std::uint32_t id = networkService_->NextConnectionId();
  auto connection = std::make_shared<rivo::DualConnection>(id);
  // The callbacks hold the connection, so that it outlives every call its transport can still
  // make; the transport drops them once reading has ended.
  connection->Start(
      std::move(socket),
      [this, connection](rivo::DualConnection& c, rivo::HandlerResult result) { OnPacketHandled(c, result); },
      [this, connection](rivo::DualConnection& c, const boost::system::error_code& error) {
        OnConnectionError(c, error);
      },
      [this, connection](rivo::DualConnection& c, const std::exception& error) {
        OnConnectionException(c, error);
      });
  StoreServices(*connection);
  // Listed before its first packet can be handled, so that every callback finds it.
  networkService_->AddConnection(connection);
  connection->BeginRead();
}

void CoreServer::StoreServices(rivo::DualConnection& connection) {
  connection.SetComponent<ICoreConfigSource>(shared_from_this());
  connection.SetComponent<spdlog::logger>(logger_);
  connection.SetComponent<gpauth::IAuthService>(authService_);
  connection.SetComponent<gpauth::IAccountService>(accountService_);
  connection.SetComponent<CommandService>(commandService_);
  connection.SetComponent<NetworkService>(networkService_);
  connection.SetComponent<PlayerService>(playerService_);
  connection.SetComponent<LobbyService>(lobbyService_);
  connection.SetComponent<TimesyncSystem>(timesyncSystem_);
  connection.SetComponent<ChatService>(chatService_);
  connection.SetComponent<SpeedtrapManager>(speedtrapManager_);
  connection.SetComponent<BanService>(banService_);
  connection.SetComponent<TelemetryService>(telemetryService_);
  connection.SetComponent<VerificationService>(verificationService_);
  connection.SetComponent<AnnouncementService>(announcementService_);
  connection.SetComponent<RoleService>(roleService_);
  connection.SetComponent<ResourceService>(resourceService_);
  connection.SetComponent<IdentityService>(identityService_);
  connection.SetComponent<OnlineCareerService>(onlineCareerService_);
  connection.SetComponent<DialogService>(dialogService_);
}

void CoreServer::OnPacketHandled(rivo::DualConnection& connection, rivo::HandlerResult result) {
  if (connectionPurgatory_) ConnectionPurgatory::Touch(connection);
  if (result != rivo::HandlerResult::Mishandled && !connection.IsClosing()) return;

  if (const auto remote = connection.GetStreamClient()->RemoteEndpoint()) {
    logger_->info("Removing connection {}:{}", rivo::PlainAddress(remote->address()).to_string(),
                  remote->port());
  }
  // Another road may have closed it already.
  if (!networkService_->GetConnectionById(connection.ConnectionId())) return;
  telemetryService_->NotifyPlayerDisconnected(connection, "Packet mishandled");
  playerService_->BroadcastPlayerLeft(connection);
  lobbyService_->RemovePlayerFromLobbies(connection);
  networkService_->CloseConnection(connection.ConnectionId());
}

void CoreServer::OnConnectionError(rivo::DualConnection& connection, const boost::system::error_code& error) {
  try {
    if (!networkService_->GetConnectionById(connection.ConnectionId())) return;
    if (const auto player = connection.FindComponent<SignedPlayer>()) {
      logger_->warn("Player '{}'[{}] left the game (ec={})", player->Name(), player->Uid(), error.value());
    } else {
      logger_->warn("Client [id={}] disconnected with errcode {}", connection.ConnectionId(), error.value());
    }
    telemetryService_->NotifyPlayerDisconnected(connection,
                                                fmt::format("TCP disconnection: ec={}", error.value()));
    playerService_->BroadcastPlayerLeft(connection);
    lobbyService_->RemovePlayerFromLobbies(connection);
    networkService_->CloseConnection(connection.ConnectionId());
  } catch (const std::exception& e) {
    logger_->error("vek::CoreServer.OnConnectionError() => Caught exception: {}", e.what());
  }
}

// Closes nothing itself: the transport then marks the connection closing and reports the packet
// as mishandled, which closes it.
void CoreServer::OnConnectionException(rivo::DualConnection& connection, const std::exception& error) {
  if (!networkService_->GetConnectionById(connection.ConnectionId())) return;
  if (const auto player = connection.FindComponent<SignedPlayer>()) {
    logger_->warn("Player '{}'[{}] disconnected due to an exception: {}", player->Name(), player->Uid(),
                  error.what());
  } else {
    logger_->warn("Client [id={}] disconnected due to an exception: {}", connection.ConnectionId(),
                  error.what());
  }
}

// A datagram never closes a connection; one that reached a handler counts as a sign of life.
void CoreServer::OnDatagram(const udp::endpoint& sender, std::vector<std::uint8_t>& buffer,
                            std::size_t bytes) {
  const rivo::DatagramConnection* socket = datagramConnection_;
  if (socket == nullptr) return;
  const auto find_first = [this](const auto& predicate) {
    return networkService_->FindConnection(predicate);
  };
  const std::shared_ptr<rivo::DualConnection> connection =
      rivo::HandleDatagram(find_first, *socket, sender, std::span<const std::uint8_t>(buffer.data(), bytes));
  if (connection && connectionPurgatory_) ConnectionPurgatory::Touch(*connection);
}

void CoreServer::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Nothing may use a connection once its I/O context is gone: the threads that reach connections
  // stop first, then every connection is closed, then its last writes are let through.
  if (connectionPurgatory_) connectionPurgatory_->Stop();
  if (telemetryService_) telemetryService_->Stop();
  if (networkService_) {
    for (const auto& connection : networkService_->Connections()) {
      networkService_->CloseConnection(connection->ConnectionId());
    }
  }
  workGuard_.reset();
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDrain;
  while (!io_.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ioThreads_.StopAndJoin();
}

}  // namespace vek::server
