#pragma once
// The command line of a Windows process, built from its arguments so that the C runtime's
// parsing (and CommandLineToArgvW) in the started program gives back exactly those arguments,
// whatever quotes, spaces or backslashes they hold. Pure text work, the same on every system.
#include <span>
#include <string>

namespace morvala {

// The arguments (argv[0] first) quoted and joined by spaces. An argument is left bare when it is
// not empty and holds no space, tab, newline or double quote; otherwise it is put in double
// quotes, each double quote inside escaped with a backslash, and the backslashes before a double
// quote (or before the closing one) doubled.
std::string windows_command_line(std::span<const std::string> arguments);

}  // namespace morvala
