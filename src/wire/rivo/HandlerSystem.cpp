#include "wire/rivo/HandlerSystem.h"

namespace rivo {

HandlerSystem::Table& HandlerSystem::Registry() {
  static Table table;
  return table;
}

HandlerResult HandlerSystem::Dispatch(DualConnection& connection, const vek::PacketHeader& header,
                                      quorvex::read_stream& stream) {
  const Table& table = Registry();
  const auto it = table.find(static_cast<vek::PacketType>(header.type));
  if (it == table.end()) return HandlerResult::Handled;
  return it->second->Handle(connection, header, stream);
}

}  // namespace rivo
