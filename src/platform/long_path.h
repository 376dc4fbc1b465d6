#pragma once
// Windows paths in the form the system takes at any length.
//
// A path handed to Windows' file functions in the plain form ("C:\...", "\\server\share\...",
// relative) stops at 260 characters; one in the long form ("\\?\C:\...",
// "\\?\UNC\server\share\...") goes to 32,767 but is taken literally: nothing in it is made absolute
// or resolved. So the long form is made here the way Windows would read the plain one, and the
// Windows file layer hands every path to the system in it; the paths the player reads (in messages)
// stay plain.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvala {

// `path` made absolute against `current_folder` (itself absolute, plain or long) as Windows reads
// it: "/" counts as "\", empty parts and "." go, ".." takes the part before it away (never the
// drive or the share), a path starting with "\" is on the current folder's drive or share, "D:x"
// is under the current folder when it is on D: and under "D:\" otherwise, a part ending in one
// "." loses it and the last part its trailing dots and spaces (unless a "\" follows it); then
// written as "\\?\D:\..." or "\\?\UNC\server\share\...". A last part that names a device ("NUL",
// "con.txt") gives the device ("\\.\NUL"), which Windows opens in its place. A path already in
// the long form, or a device's ("\\.\"), comes back as it is. Pure: no system call, on any
// system.
std::wstring long_path_form(std::wstring_view path, std::wstring_view current_folder);

#ifdef _WIN32
// `path` in the long form, made absolute against the process's current folder.
std::wstring system_path(const std::filesystem::path& path);
#endif

}  // namespace morvala
