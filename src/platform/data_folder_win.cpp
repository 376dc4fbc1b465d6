// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <memory>
#include <stdexcept>

#include "platform/data_folder.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

// The user's local application data folder as the shell knows it, for when LOCALAPPDATA is not
// set: never the working directory.
std::filesystem::path known_local_app_data() {
  wchar_t* raw = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(result) || !raw || !*raw) {
    throw std::runtime_error("Não foi possível encontrar a pasta do usuário.");
  }
  return std::filesystem::path(raw);
}

}  // namespace

std::filesystem::path launcher_data_folder(const Environment& env) {
  if (const auto local = env("LOCALAPPDATA"); local && !local->empty()) {
    std::filesystem::path path(windows::widen(*local));
    if (path.is_absolute()) return path / L"Morvala";
  }
  return known_local_app_data() / L"Morvala";
}

}  // namespace morvala
