// SPDX-License-Identifier: MIT
// The allocation counters' report at unload, byte for byte, from child programs: one that links
// the library and ends (the report comes from the process's exit), one that loads and unloads it
// at run time, with dlopen/dlclose or LoadLibrary/FreeLibrary (the report comes from the unload).
// Sanitizer runtimes in the children write to files, never to the standard error being compared; a
// finding still fails the child's exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kesbase_std/base/KESBase.h"
#include "tests/support/Sanitizers.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace {

// On Windows the standard error stream is a text stream: each line ends in CR LF.
#if defined(_WIN32)
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// Every lock is a kernel call on Windows, a slow one under Wine: fewer threaded calls there.
#if defined(_WIN32)
constexpr bool kLocksAreKernelCalls = true;
#else
constexpr bool kLocksAreKernelCalls = false;
#endif

std::string report(const char* name, long discrepancy) {
  return "!!!!! -----------" + kEol + "!!!!! Counter Discrepancy detected at shutdown in " +
         std::string(name) + ": " + std::to_string(discrepancy) + kEol + "!!!!! ---------" + kEol +
         kEol;
}

std::string instances(long n) { return report("KESBase Allocated Instances", n); }
std::string bytes(long n) { return report("KESBase Allocated Bytes", n); }

void setEnvironment(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Points the children's sanitizer logs into the test's temporary folder, keeping the options
// the test run set.
void routeSanitizerLogs() {
  static const bool routed = [] {
    const std::string logPath = "log_path=" + testing::TempDir() + "kesbase_unload_sanitizer";
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* old = std::getenv(name);
      setEnvironment(name,
                     old != nullptr && *old != '\0' ? std::string(old) + ":" + logPath : logPath);
    }
    return true;
  }();
  (void)routed;
}

struct ChildResult {
  int exitCode;
  std::string errorText;
};

// Runs `program` with `arguments` (no quoting needed), its standard error into a file.
ChildResult runChild(const std::string& program, const std::string& arguments) {
  routeSanitizerLogs();
  static int runs = 0;
  const std::string errorFile = testing::TempDir() + "kesbase_unload_stderr_" +
                                std::to_string(KESBase::getProcessId()) + "_" +
                                std::to_string(++runs) + ".txt";
  std::remove(errorFile.c_str());
  std::string command = "\"" + program + "\" " + arguments + " 2>\"" + errorFile + "\"";
#if defined(_WIN32)
  command = "\"" + command + "\"";  // cmd.exe drops the outer quotes of /c
#endif
  const int status = std::system(command.c_str());
#if defined(_WIN32)
  const int exitCode = status;
#else
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  std::ostringstream text;
  {
    std::ifstream in(errorFile, std::ios::binary);
    text << in.rdbuf();
  }
  std::remove(errorFile.c_str());
  return {exitCode, text.str()};
}

TEST(UnloadReport, ExactlyTheUnbalancedCountersAtExit) {
  // The in-process counter test runs the full million per thread; here the instance counter is
  // checked too, with fewer calls to keep the run short.
  const int calls = kUnderThreadSanitizer ? 20000 : kLocksAreKernelCalls ? 2000 : 200000;
  const std::string threadCalls = std::to_string(calls);
  struct Row {
    std::string arguments;
    std::string expected;
  };
  const Row rows[] = {
      {"increment100", instances(1) + bytes(100)},
      {"decrement50", instances(-1) + bytes(-50)},
      {"balanced", ""},
      {"none", ""},
      {"wrap", instances(2) + bytes(-2)},  // INT32_MAX + INT32_MAX wraps at 32 bits
      {"threads-unbalanced " + threadCalls, instances(8L * calls) + bytes(8L * calls)},
      {"threads-balanced " + threadCalls, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const ChildResult result = runChild(KESBASE_UNLOAD_CHILD, row.arguments);
    EXPECT_EQ(result.exitCode, 0) << "sanitizer logs, if any: " << testing::TempDir()
                                  << "kesbase_unload_sanitizer.*";
    EXPECT_EQ(result.errorText, row.expected);
  }
}

TEST(UnloadReport, DlcloseReportsAndReallyUnloads) {
#if defined(KESBASE_DLOPEN_CHILD)
  const ChildResult result = runChild(KESBASE_DLOPEN_CHILD, "\"" KESBASE_LIBRARY "\"");
  EXPECT_EQ(result.exitCode, 0);
  // The report before the child's own line proves it came from dlclose, not from the exit.
  EXPECT_EQ(result.errorText, instances(1) + bytes(100) + "unloaded" + kEol);
#else
  GTEST_SKIP() << "dlopen/dlclose are POSIX; on Windows FreeLibraryReportsAndReallyUnloads checks "
                  "the same";
#endif
}

TEST(UnloadReport, FreeLibraryReportsAndReallyUnloads) {
#if defined(KESBASE_LOADLIBRARY_CHILD)
  const ChildResult result = runChild(KESBASE_LOADLIBRARY_CHILD, "\"" KESBASE_LIBRARY_NAME "\"");
  EXPECT_EQ(result.exitCode, 0);
  // The report before the child's own line proves it came from FreeLibrary, not from the exit.
  EXPECT_EQ(result.errorText, instances(1) + bytes(100) + "unloaded" + kEol);
#else
  GTEST_SKIP() << "LoadLibrary/FreeLibrary are Windows-only; on POSIX "
                  "DlcloseReportsAndReallyUnloads checks the same";
#endif
}

}  // namespace
