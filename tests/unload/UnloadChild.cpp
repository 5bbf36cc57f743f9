// SPDX-License-Identifier: MIT
// A program that feeds the allocation counters as its first argument says and then ends, so
// that the counters' report at unload appears on its standard error and nothing else does.
//   none | increment100 | balanced | decrement50 | wrap
//   threads-unbalanced <calls> | threads-balanced <calls>   (8 threads, 1 byte per call)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "kesbase_std/base/KESBase.h"

namespace {

void fromThreads(int calls, bool balanced) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([calls, balanced] {
      for (int i = 0; i < calls; ++i) {
        KESBase::incrementAllocatedBytes(1);
        if (balanced) {
          KESBase::decrementAllocatedBytes(1);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  const char* mode = argv[1];
  const int calls = argc > 2 ? std::atoi(argv[2]) : 0;
  if (std::strcmp(mode, "none") == 0) {
    // Reads only: the library is loaded (and its counters built) but left balanced.
    return KESBase::allocatedBytes() == 0 ? 0 : 1;
  }
  if (std::strcmp(mode, "increment100") == 0) {
    KESBase::incrementAllocatedBytes(100);
  } else if (std::strcmp(mode, "balanced") == 0) {
    KESBase::incrementAllocatedBytes(100);
    KESBase::decrementAllocatedBytes(100);
  } else if (std::strcmp(mode, "decrement50") == 0) {
    KESBase::decrementAllocatedBytes(50);
  } else if (std::strcmp(mode, "wrap") == 0) {
    KESBase::incrementAllocatedBytes(INT32_MAX);
    KESBase::incrementAllocatedBytes(INT32_MAX);
  } else if (std::strcmp(mode, "threads-unbalanced") == 0) {
    fromThreads(calls, false);
  } else if (std::strcmp(mode, "threads-balanced") == 0) {
    fromThreads(calls, true);
  } else {
    return 2;
  }
  return 0;
}
