#pragma once
// Text at the Windows API boundary: the launcher speaks UTF-8, the wide API UTF-16; system error
// codes become their system description. Only the *_win.cpp files include this header.
#include <cstdint>
#include <string>
#include <string_view>

namespace morvala::windows {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// The system's description of an error code (GetLastError, WSAGetLastError, HRESULT), without
// the trailing line end; the number itself when the system has no text for it.
std::string error_text(std::uint32_t code);

// error_text(GetLastError()).
std::string last_error_text();

}  // namespace morvala::windows
