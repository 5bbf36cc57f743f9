// SPDX-License-Identifier: MIT
#include "SmallStack.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

#ifdef _WIN32
DWORD WINAPI trampoline(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}
#else
void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
#endif

}  // namespace

bool hostile::runOnSmallStack(const std::function<void()>& body) {
  // The cast lets the pointer pass through the untyped thread argument; the trampoline restores
  // const before the call. The body is not copied, so this function must not return before the
  // thread ends.
  void* arg = const_cast<std::function<void()>*>(&body);
#ifdef _WIN32
  // The size is the reservation, as the linker's default for the main thread is.
  HANDLE thread = CreateThread(nullptr, kSmallStackBytes, trampoline, arg,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  // When the stack size is refused, && skips the creation, so the body never runs on a stack of
  // another size.
  const bool made = pthread_attr_setstacksize(&attributes, kSmallStackBytes) == 0 &&
                    pthread_create(&thread, &attributes, trampoline, arg) == 0;
  // Needed whether or not the thread was made; a running thread no longer uses them.
  pthread_attr_destroy(&attributes);
  // Without a created thread, `thread` holds no value to join.
  if (made) pthread_join(thread, nullptr);
  return made;
#endif
}
