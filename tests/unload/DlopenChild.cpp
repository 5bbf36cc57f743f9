// SPDX-License-Identifier: MIT
// A program that loads the library with dlopen, adds 100 bytes to the allocation counters,
// unloads the library with dlclose and checks with RTLD_NOLOAD that it is really gone. It
// writes "unloaded" (or "still loaded") on its standard error after dlclose, so the counters'
// report must come before that line. Argument: the library's path.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stdout, "dlopen: %s\n", dlerror());
    return 3;
  }
  // KESBase::incrementAllocatedBytes(std::int32_t) under the Itanium C++ ABI.
  using Increment = void (*)(std::int32_t);
  void* symbol = dlsym(library, "_ZN7KESBase23incrementAllocatedBytesEi");
  if (symbol == nullptr) {
    std::fprintf(stdout, "dlsym: %s\n", dlerror());
    return 4;
  }
  reinterpret_cast<Increment>(symbol)(100);
  if (dlclose(library) != 0) {
    std::fprintf(stdout, "dlclose: %s\n", dlerror());
    return 5;
  }
  void* again = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD);
  std::fputs(again == nullptr ? "unloaded\n" : "still loaded\n", stderr);
  return 0;
}
