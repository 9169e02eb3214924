// SPDX-License-Identifier: GPL-3.0-or-later
// What ears first costs: a block through a one-entry chain (a VST 3 gain in-process, the
// cheapest real entry there is) with the output check and without it, and the check alone.
// A 512-frame block lasts 10.67 ms at 48 kHz.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "plexar/vst.h"
#include "rack/chain.h"
#include "rack/ears_first.h"
#include "rack/rack.h"

namespace {

std::shared_ptr<VST> GainEntry() {
  auto record = std::make_shared<VST>();
  plexar::VST* plugin = nullptr;
  plexar::CreateVst3(nullptr, &plugin);
  std::filesystem::path path = TESSARY_GAIN_SO;
  if (plugin->Load(&path, nullptr, nullptr, 0, 32, 0) != plexar::S_OK) std::abort();
  plugin->AllocateBuffersEx(&record->inputs, &record->outputs);
  plugin->Resume(0);
  record->plugin = plugin;
  record->numInputs = record->numOutputs = 2;
  return record;
}

void RunChainWith(benchmark::State& state, rack::OutputCheck check) {
  std::shared_ptr<VST> entry = GainEntry();
  const std::vector<std::shared_ptr<VST>> chain{entry};
  std::vector<float> left(rack::kBlockFrames), right(rack::kBlockFrames);
  for (auto _ : state) {
    for (int32_t i = 0; i < rack::kBlockFrames; ++i) left[i] = right[i] = static_cast<float>(i % 17) / 17;
    rack::RunChain(chain, left.data(), right.data(), check);
    benchmark::DoNotOptimize(left.data());
  }
  if (entry->refused.load() != 0) state.SkipWithError("the gain's output was refused");
}

void BM_ChainWithEarsFirst(benchmark::State& state) { RunChainWith(state, rack::OutputCheck::kEarsFirst); }
BENCHMARK(BM_ChainWithEarsFirst);

void BM_ChainUnchecked(benchmark::State& state) { RunChainWith(state, rack::OutputCheck::kNone); }
BENCHMARK(BM_ChainUnchecked);

void BM_CheckBlockAlone(benchmark::State& state) {
  std::vector<float> left(rack::kBlockFrames, 0.5f), right(rack::kBlockFrames, -0.5f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rack::CheckBlock(left.data(), right.data(), left.size()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CheckBlockAlone);

}  // namespace

BENCHMARK_MAIN();
