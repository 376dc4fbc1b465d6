/*
 * A function-local static makes concurrent first callers share one WSAStartup and its result, even
 * failure.
 */
#include <winsock2.h>

#include "platform/winsock.h"

namespace morvala::windows {

bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace morvala::windows
