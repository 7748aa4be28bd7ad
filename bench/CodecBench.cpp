// Encode and decode rates of the binary encoding on the two hottest shapes: the 64-byte sync
// body that every client sends many times a second, and a broadcast-sized record of 10 entries.
#include <benchmark/benchmark.h>

#include "wire/Quorvex.h"
#include "wire/packets/sync.h"

namespace {

using SyncBody = vek::packets::sync::IncomingSync;
using Broadcast = vek::packets::sync::MultisyncBroadcast;
// The byte rates below assume this size, 64 bytes per item.
static_assert(quorvex::fixed_size<SyncBody>() == 64);

// A fresh stream each iteration, so making its buffer is part of the cost measured.
void BM_SyncBodyEncode(benchmark::State& st) {
  SyncBody body;
  body.state.position = {1, 2, 3};
  for (auto _ : st) {
    quorvex::write_stream s;
    s.write(body);
    benchmark::DoNotOptimize(s.bytes().data());
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * 64);
}
BENCHMARK(BM_SyncBodyEncode);

void BM_SyncBodyDecode(benchmark::State& st) {
  // Encoded once, outside the loop; only the read is timed.
  const auto bytes = quorvex::to_bytes(SyncBody{});
  for (auto _ : st) {
    quorvex::read_stream s(bytes);
    benchmark::DoNotOptimize(quorvex::read<SyncBody>(s));
  }
  st.SetItemsProcessed(st.iterations());
  st.SetBytesProcessed(st.iterations() * 64);
}
BENCHMARK(BM_SyncBodyDecode);

// Ten players with uids 1 to 10; every other field keeps its default.
Broadcast TenEntries() {
  Broadcast b;
  b.players.resize(10);
  for (std::uint32_t i = 0; i < 10; ++i) b.players[i].uid = i + 1;
  return b;
}

// Only items are counted here: no byte count is set for the record.
void BM_BroadcastEncode(benchmark::State& st) {
  const Broadcast b = TenEntries();
  for (auto _ : st) {
    quorvex::write_stream s;
    s.write(b);
    benchmark::DoNotOptimize(s.bytes().data());
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BroadcastEncode);

void BM_BroadcastDecode(benchmark::State& st) {
  const auto bytes = quorvex::to_bytes(TenEntries());
  for (auto _ : st) {
    quorvex::read_stream s(bytes);
    benchmark::DoNotOptimize(quorvex::read<Broadcast>(s));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_BroadcastDecode);

}  // namespace
