// SPDX-License-Identifier: MIT
// How long the deepest line the text form carries takes to read and write: 128 levels of
// nested dictionaries with a 1 MB string at the bottom. Each level escapes the inner line once
// more and reading unescapes it once per level, so this is the worst a line of about 1 MB can
// cost (about 128 passes over the blob); it should stay well under a second.
// Run: build/bench/bench/kesbase_deep_line_bench (any preset with KESBASE_BUILD_BENCH).
#include <benchmark/benchmark.h>

#include <string>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/text/StringEscaping.h"

namespace {

constexpr int kLevels = 128;

TStr deepLine() {
  const std::string blob(1024 * 1024, 'x');
  TStr line("k=h");
  line += TStr(blob.data(), blob.size());
  for (int i = 1; i < kLevels; ++i) line = TStr("n=i") + marshalString(line);
  return line;
}

void readDeepLine(benchmark::State& state) {
  const TStr line = deepLine();
  for (auto _ : state) {
    KESDictionary* d = KESDictionary::unmarshal(line);
    benchmark::DoNotOptimize(d);
    d->release();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * line.byteLength());
}

void writeDeepLine(benchmark::State& state) {
  KESDictionary* d = KESDictionary::unmarshal(deepLine());
  for (auto _ : state) benchmark::DoNotOptimize(d->marshal());
  d->release();
}

}  // namespace

BENCHMARK(readDeepLine)->Unit(benchmark::kMillisecond);
BENCHMARK(writeDeepLine)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
