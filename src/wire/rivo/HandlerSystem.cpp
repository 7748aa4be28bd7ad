/*
 * Looks up and runs packet handlers and posts their off-strand work to the fair pools. PostWork
 * and WaitingWork reach a pool only through PoolFor, so with no worker pool nothing is posted and
 * nothing waits. Dispatch decodes, checks the session and runs a handler in place, then runs any
 * rest it handed on before returning.
 */
#include "wire/rivo/HandlerSystem.h"

#include <stdexcept>

#include "wire/packets/ClientPackets.h"
#include "wire/rivo/FairWorkPool.h"

namespace rivo {

HandlerSystem::HandlerSystem(SessionGate signed_in_gate, std::shared_ptr<FairWorkPool> worker_pool,
                             std::shared_ptr<FairWorkPool> backend_waits)
    : gate_(std::move(signed_in_gate)),
      fair_pool_(std::move(worker_pool)),
      backend_waits_(std::move(backend_waits)) {
  // A gate that refuses without raising would let a refused connection's packet through.
  if (gate_.admits && !gate_.refuse)
    throw std::logic_error("a session gate that admits needs one that refuses");
}

bool HandlerSystem::PostWork(const boost::asio::ip::address& from, std::function<void()> work,
                             spdlog::logger* logger) const {
  return PostWork(RunsOn::WorkerPool, from, std::move(work), logger);
}

bool HandlerSystem::PostWork(RunsOn where, const boost::asio::ip::address& from, std::function<void()> work,
                             spdlog::logger* logger) const {
  FairWorkPool* pool = PoolFor(where);
  // False both without a pool and when the pool refuses; either way the work is destroyed unrun.
  return pool != nullptr && pool->Post(from, std::move(work), logger);
}

std::size_t HandlerSystem::WaitingWork(RunsOn where) const {
  const FairWorkPool* pool = PoolFor(where);
  return pool != nullptr ? pool->Waiting() : 0;
}

FairWorkPool* HandlerSystem::PoolFor(RunsOn where) const {
  if (!fair_pool_) return nullptr;
  // BackendWait falls back to the worker pool when it has no pool of its own. With no worker pool,
  // every policy maps to null, even when backend_waits_ is set.
  return where == RunsOn::BackendWait && backend_waits_ ? backend_waits_.get() : fair_pool_.get();
}

void HandlerSystem::StopWork() const {
  if (fair_pool_) fair_pool_->Stop();
  if (backend_waits_) backend_waits_->Stop();
}

const HandlerSystem::Handler* HandlerSystem::Find(vek::PacketType type) const {
  const auto it = table_.find(type);
  return it == table_.end() ? nullptr : &it->second;
}

HandlerResult HandlerSystem::Dispatch(DualConnection& connection, const vek::PacketHeader& header,
                                      quorvex::read_stream& stream) const {
  const Handler* handler = Find(static_cast<vek::PacketType>(header.type));
  // Nothing after the header is read, so the stream stays where the header left it.
  if (handler == nullptr) return HandlerResult::Handled;
  // Settle runs any handed-on rest here, so the packet's whole handling ends before Dispatch
  // returns.
  return handler->Run(connection, header, stream).Settle(connection);
}

vek::DatagramUse HandlerSystem::DatagramUseOf(vek::PacketType type) const {
  if (const Handler* handler = Find(type)) return handler->Datagram();
  // A type without a handler still gets the protocol's declared datagram use.
  return vek::packets::ClientDatagramUse(type);
}

}  // namespace rivo
