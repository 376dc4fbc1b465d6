// Windows paths in the long form: the first line is a path (an entry of the client zip joined to
// the data folder, a folder the system names), the second the current folder. Whatever they hold,
// the result is a long path ("\\?\" or "\\?\UNC\") or a device's ("\\.\"), with no "/", no empty,
// "." or ".." part past its root, and read again in its plain form it is the same.
#include "platform/long_path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

std::wstring widened(std::string_view bytes) { return std::wstring(bytes.begin(), bytes.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line = input.find('\n');
  const std::wstring path = widened(input.substr(0, line));
  std::wstring current =
      line == std::string_view::npos ? std::wstring(L"C:\\w") : widened(input.substr(line + 1));
  // The current folder is absolute, as the system gives it: on a drive, or on a share.
  const auto letter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  const bool on_drive =
      current.size() >= 3 && letter(current[0]) && current[1] == L':' && current[2] == L'\\';
  const bool on_share = current.size() >= 3 && current.starts_with(L"\\\\") &&
                        current.find_first_of(L"\\/.?", 2) != 2;
  if (!on_drive && !on_share) current = L"C:\\" + current;

  const std::wstring out = morvala::long_path_form(path, current);
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 4 && separator(path[0]) && separator(path[1]) &&
      (path[2] == L'.' || path[2] == L'?') && separator(path[3])) {
    // The system's own namespaces ("\\?\", "\\.\", with either slash): the path as it is.
    if (out.size() != path.size() ||
        !(out.starts_with(L"\\\\.\\") || out.starts_with(L"\\\\?\\"))) {
      __builtin_trap();
    }
    return 0;
  }
  if (path.starts_with(L"\\??\\")) {
    if (out != path) __builtin_trap();
    return 0;
  }
  if (out.starts_with(L"\\\\.\\")) return 0;  // a device's name
  if (out == path) return 0;                  // nothing to make long (a share without names)
  if (!out.starts_with(L"\\\\?\\")) __builtin_trap();
  if (out.find(L'/') != std::wstring::npos) __builtin_trap();
  std::wstring_view rest = std::wstring_view(out).substr(4);
  if (rest.starts_with(L"UNC\\")) {
    rest.remove_prefix(4);
    for (int name = 0; name < 2 && !rest.empty(); ++name) {
      rest.remove_prefix(std::min(rest.find(L'\\'), rest.size()));
      if (!rest.empty()) rest.remove_prefix(1);
    }
  } else {
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));  // "D:\"
  }
  while (!rest.empty()) {
    const auto end = std::min(rest.find(L'\\'), rest.size());
    const std::wstring_view part = rest.substr(0, end);
    if (part.empty() || part == L"." || part == L"..") __builtin_trap();
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  // Read again without its prefix, the result is itself; unless a "\" ended the path given,
  // which keeps its last part from losing trailing dots and spaces or naming a device.
  if (!path.ends_with(L'\\') && !path.ends_with(L'/')) {
    const std::wstring plain =
        out.starts_with(L"\\\\?\\UNC\\") ? L"\\\\" + out.substr(8) : out.substr(4);
    if (morvala::long_path_form(plain, current) != out) __builtin_trap();
  }
  return 0;
}
