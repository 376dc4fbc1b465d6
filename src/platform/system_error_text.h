#pragma once
// The system's description of an error code, for the failure texts the player reads. On Windows
// it comes from FormatMessageW in the user's language (std::error_code::message() gives the C
// library's English texts for errno values, and ANSI code page bytes for system codes); on Linux
// it is the C library's text.
#include <string>
#include <system_error>

namespace morvala {

std::string system_error_text(const std::error_code& error);

}  // namespace morvala
