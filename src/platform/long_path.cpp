#include "platform/long_path.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace morvala {

namespace {

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A path taken apart: its root ("D:" or "\\server\share", empty when relative), whether the rest
// starts at the root ("D:\x", "\x") rather than at a current folder ("D:x", "x"), and the rest.
struct Parts {
  std::wstring root;
  bool rooted = false;
  std::wstring rest;
  bool share_named = true;  // false: "\\" without a server and a share after it
};

Parts take_apart(std::wstring_view path) {
  std::wstring text(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  std::wstring_view view = text;
  Parts parts;
  if (view.starts_with(L"\\\\?\\UNC\\")) {
    view.remove_prefix(8);
    parts.root = L"\\\\";
  } else if (view.starts_with(L"\\\\?\\")) {
    view.remove_prefix(4);
  }
  if (parts.root.empty() && view.starts_with(L"\\\\")) {
    view.remove_prefix(2);
    parts.root = L"\\\\";
  }
  if (parts.root == L"\\\\") {
    // "\\server\share": both names belong to the root.
    for (int name = 0; name < 2; ++name) {
      const auto end = std::min(view.find(L'\\'), view.size());
      if (name == 1) parts.root += L'\\';
      const std::wstring_view part = view.substr(0, end);
      if (part.empty() || part == L"." || part == L"..") parts.share_named = false;
      parts.root += part;
      view.remove_prefix(end);
      if (name == 0 && !view.empty()) view.remove_prefix(1);
    }
    parts.rooted = true;
  } else if (view.size() >= 2 && is_drive_letter(view[0]) && view[1] == L':') {
    parts.root = std::wstring(view.substr(0, 2));
    view.remove_prefix(2);
    parts.rooted = view.starts_with(L'\\');
  } else {
    parts.rooted = view.starts_with(L'\\');
  }
  parts.rest = std::wstring(view);
  return parts;
}

// Adds the parts of `rest` to `names`, resolving "." and ".."; a part ending in a single "."
// loses it, as Windows has it.
void add_names(std::vector<std::wstring>& names, std::wstring_view rest) {
  while (!rest.empty()) {
    const auto end = std::min(rest.find(L'\\'), rest.size());
    std::wstring name(rest.substr(0, end));
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    if (name.ends_with(L'.') && !name.ends_with(L"..")) name.pop_back();
    if (!name.empty()) names.push_back(std::move(name));
  }
}

// The device a last part names ("NUL", "con.txt", "COM1 ."), which Windows opens in its place
// whatever the folder: "NUL", "CON", ... as the device's own name; empty for any other part.
std::wstring device_of(std::wstring_view name) {
  std::wstring base(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::wstring upper = base;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  const bool numbered = upper.size() == 4 &&
                        (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
                        upper[3] >= L'1' && upper[3] <= L'9';
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" || numbered) {
    return base;
  }
  return {};
}

}  // namespace

std::wstring long_path_form(std::wstring_view path, std::wstring_view current_folder) {
  if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") || path.starts_with(L"\\??\\")) {
    return std::wstring(path);
  }
  // "//./" and "//?/" name the device namespace as well: given back with backslashes.
  if (path.size() >= 4 && (path[0] == L'/' || path[0] == L'\\') &&
      (path[1] == L'/' || path[1] == L'\\') && (path[2] == L'.' || path[2] == L'?') &&
      (path[3] == L'/' || path[3] == L'\\')) {
    std::wstring device(path);
    for (wchar_t& c : device) {
      if (c == L'/') c = L'\\';
    }
    return device;
  }
  const Parts wanted = take_apart(path);
  const Parts current = take_apart(current_folder);
  std::wstring root = wanted.root;
  std::vector<std::wstring> names;
  const bool same_drive =
      root.empty() || (root.size() == 2 && current.root.size() == 2 &&
                       std::towupper(root[0]) == std::towupper(current.root[0]));
  if (root.empty()) root = current.root;
  // No root even in the current folder (it was not absolute), or a share without its names:
  // nothing to make long, the system reads it as before.
  if (root.empty() || !wanted.share_named || (wanted.root.empty() && !current.share_named)) {
    return std::wstring(path);
  }
  // Relative to the current folder: without a root, or "D:x" on the current folder's drive.
  if (!wanted.rooted && same_drive) add_names(names, current.rest);
  add_names(names, wanted.rest);
  // The last part loses its trailing dots and spaces, unless a separator follows it.
  const bool ends_with_separator = wanted.rest.ends_with(L'\\');
  while (!names.empty() && !ends_with_separator) {
    std::wstring& last = names.back();
    while (!last.empty() && (last.back() == L'.' || last.back() == L' ')) last.pop_back();
    if (!last.empty()) break;
    names.pop_back();  // nothing but dots and spaces: the part before is the end now
  }
  // A device's name opens the device, not a file of that name: it stays the device's.
  if (!names.empty() && !ends_with_separator) {
    if (const std::wstring device = device_of(names.back()); !device.empty()) {
      return L"\\\\.\\" + device;
    }
  }
  std::wstring out =
      root.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + root.substr(2) : L"\\\\?\\" + root;
  out += L'\\';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += L'\\';
    out += names[i];
  }
  return out;
}

}  // namespace morvala
