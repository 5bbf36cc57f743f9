// SPDX-License-Identifier: MIT
// The Windows counterpart of DlopenChild: loads the library with LoadLibrary, adds 100 bytes to
// the allocation counters, unloads it with FreeLibrary and checks with GetModuleHandle that it
// is really gone. It writes "unloaded" (or "still loaded") on its standard error after
// FreeLibrary, so the counters' report must come before that line. Argument: the library's file
// name, loaded from this program's own folder.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    return 2;
  }
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH) {
    return 2;
  }
  std::string path(self, length);
  path.erase(path.find_last_of("\\/") + 1);
  path += argv[1];
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    std::fprintf(stdout, "LoadLibrary %s: error %lu\n", path.c_str(), GetLastError());
    return 3;
  }
  if (GetModuleHandleA(path.c_str()) != library) {
    return 6;  // the look-up after FreeLibrary would prove nothing
  }
  // KESBase::incrementAllocatedBytes(std::int32_t): MinGW-w64 exports the Itanium name.
  using Increment = void (*)(std::int32_t);
  FARPROC symbol = GetProcAddress(library, "_ZN7KESBase23incrementAllocatedBytesEi");
  if (symbol == nullptr) {
    std::fprintf(stdout, "GetProcAddress: error %lu\n", GetLastError());
    return 4;
  }
  reinterpret_cast<Increment>(reinterpret_cast<void*>(symbol))(100);
  if (!FreeLibrary(library)) {
    std::fprintf(stdout, "FreeLibrary: error %lu\n", GetLastError());
    return 5;
  }
  std::fputs(GetModuleHandleA(path.c_str()) == nullptr ? "unloaded\n" : "still loaded\n", stderr);
  return 0;
}
