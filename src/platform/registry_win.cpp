// The registry on Windows, read only, in the 64-bit view.
#include <windows.h>

#include <memory>

#include "platform/registry.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

HKEY root_key(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::current_user:
      return HKEY_CURRENT_USER;
    case RegistryRoot::local_machine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::classes_root:
      return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

Key open_key(RegistryRoot root, std::string_view path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root_key(root), windows::widen(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return Key(key);
}

std::optional<std::string> read_string(RegistryRoot root, std::string_view path,
                                       std::string_view name) {
  const Key key = open_key(root, path);
  if (!key) return std::nullopt;
  const std::wstring value_name = windows::widen(name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    const LSTATUS read = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(value.data()), &got);
    if (read == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // The stored text may or may not end with its terminator.
    value.resize(got / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return windows::narrow(value);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> subkeys(RegistryRoot root, std::string_view path) {
  const Key key = open_key(root, path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];  // a key name has at most 255 characters
    DWORD length = static_cast<DWORD>(std::size(name));
    const LSTATUS status =
        RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    names.push_back(windows::narrow(std::wstring_view(name, length)));
  }
  return names;
}

}  // namespace

Registry system_registry() { return Registry{.read_string = read_string, .subkeys = subkeys}; }

}  // namespace morvala
