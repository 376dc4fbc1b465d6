#include "shell/webview2_loader_win.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace morvala {

namespace {

// This executable's folder, from the module's own path (not the working folder).
std::wstring executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// An exported function as its own type (FARPROC stands for any).
template <class Function>
Function exported(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::expected<WebView2Loader, std::string> load_webview2_loader() {
  const std::wstring path = executable_folder() + L"WebView2Loader.dll";
  // Its own dependencies come from its folder and System32 only.
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    return std::unexpected("o arquivo WebView2Loader.dll, que acompanha o launcher, não pôde ser "
                           "carregado (" + windows::last_error_text() +
                           "). Instale o Morvala de novo.");
  }
  WebView2Loader loader{
      .create_environment = exported<decltype(WebView2Loader::create_environment)>(
          module, "CreateCoreWebView2EnvironmentWithOptions"),
      .runtime_version = exported<decltype(WebView2Loader::runtime_version)>(
          module, "GetAvailableCoreWebView2BrowserVersionString"),
      .compare_versions =
          exported<decltype(WebView2Loader::compare_versions)>(module, "CompareBrowserVersions"),
  };
  if (!loader.create_environment || !loader.runtime_version || !loader.compare_versions) {
    return std::unexpected("o arquivo WebView2Loader.dll que acompanha o launcher está "
                           "danificado. Instale o Morvala de novo.");
  }
  return loader;  // the module stays loaded for the process's life
}

bool runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

std::expected<std::wstring, HRESULT> installed_runtime(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  const HRESULT result = loader.runtime_version(nullptr, &version);
  if (FAILED(result)) return std::unexpected(result);
  // An older loader answers success with no version when no runtime is found.
  if (!version) return std::unexpected(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  std::wstring text(version);
  CoTaskMemFree(version);
  return text;
}

std::optional<bool> runtime_older_than(const WebView2Loader& loader, const std::wstring& version,
                                       const wchar_t* oldest) {
  int order = 0;
  if (FAILED(loader.compare_versions(version.c_str(), oldest, &order))) return std::nullopt;
  return order < 0;
}

}  // namespace morvala
