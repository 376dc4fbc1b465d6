#pragma once
// Winsock is started once per process, on first use, and left running until the process ends.
// Only the *_win.cpp files include this header.

namespace morvala::windows {

// True when WSAStartup succeeded (it is called only the first time).
bool winsock_ready();

}  // namespace morvala::windows
