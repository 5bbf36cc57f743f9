// SPDX-License-Identifier: MIT
// What reading a line costs in memory: the peak heap bytes unmarshal holds beyond the line and
// beyond the dictionary it returns, for the lines that cost the most per byte: 128 levels of
// nested dictionaries (each level's payload is the level above escaped once more) over a plain
// blob, over prose (a space grows by two bytes per level) and over "!" (so does every byte).
// The program replaces malloc and free to keep a live and a peak byte count, so every heap
// byte of the libraries is seen. The counters: line and result size, extra peak, and the extra
// peak over the line length, which reading keeps within 4 at every depth.
// Run: build/bench/bench/kesbase_text_memory_bench (or scripts/bench.sh, which runs it after
// the main table). Arguments scale the bottom blob, e.g. --benchmark_filter='bang/65536'.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kesbase_std/dictionary/KESDictionary.h"
#include "kesbase_std/text/StringEscaping.h"
#include "tests/support/LibcMalloc.h"

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void* counted(void* p) {
  if (p != nullptr) {
    const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t now = liveBytes.fetch_add(n, std::memory_order_relaxed) + n;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}
void uncount(void* p) {
  if (p != nullptr) {
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                        std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) { return counted(__libc_malloc(n)); }
void* calloc(std::size_t n, std::size_t size) { return counted(__libc_calloc(n, size)); }
void* realloc(void* p, std::size_t n) {
  uncount(p);
  return counted(__libc_realloc(p, n));
}
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t n) {
  return counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  return counted(__libc_memalign(alignment, n));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  void* p = counted(__libc_memalign(alignment, n));
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}  // extern "C"

namespace {

constexpr int kLevels = 128;

// The bottom blob of `bytes` bytes: 'x' only, prose, or '!' only.
std::string blob(char kind, std::size_t bytes) {
  if (kind != 'p') return std::string(bytes, kind);
  static const char kProse[] =
      "It was the best of times, it was the worst of times; the age of wisdom (and of "
      "foolishness). ";
  std::string out;
  out.reserve(bytes + sizeof kProse);
  while (out.size() < bytes) out += kProse;
  out.resize(bytes);
  return out;
}

// 128 levels: the innermost dictionary holds the blob as a string, each level above holds the
// one below under "n".
TStr deepLine(char kind, std::size_t bottomBytes) {
  const std::string bottom = blob(kind, bottomBytes);
  TStr line = TStr("k=h") + marshalString(TStr(bottom.data(), bottom.size()));
  for (int i = 1; i < kLevels; ++i) line = TStr("n=i") + marshalString(line);
  return line;
}

void readDeepLine(benchmark::State& state, char kind) {
  const TStr line = deepLine(kind, static_cast<std::size_t>(state.range(0)));
  std::int64_t extra = 0;
  std::int64_t result = 0;
  for (auto _ : state) {
    const std::int64_t before = liveBytes.load();
    peakBytes.store(before);
    KESDictionary* d = KESDictionary::unmarshal(line);
    result = liveBytes.load() - before;
    extra = peakBytes.load() - before - result;
    benchmark::DoNotOptimize(d);
    d->release();
  }
  const double mb = 1024.0 * 1024.0;
  state.counters["line_MB"] = line.byteLength() / mb;
  state.counters["result_MB"] = static_cast<double>(result) / mb;
  state.counters["extra_peak_MB"] = static_cast<double>(extra) / mb;
  state.counters["extra_per_line_byte"] = static_cast<double>(extra) / line.byteLength();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * line.byteLength());
}

}  // namespace

// The lines: a 10 MB line of a plain blob, 1 MB of prose (a 58 MB line), 1 MB of "!" (a 257 MB
// line). The smaller rows show how each grows.
BENCHMARK_CAPTURE(readDeepLine, plain, 'x')
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(readDeepLine, prose, 'p')
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(readDeepLine, bang, '!')
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_MAIN();
