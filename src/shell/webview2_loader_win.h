#pragma once
// The WebView2 SDK's loader, WebView2Loader.dll, which ships beside the launcher: it finds the
// installed WebView2 Runtime and starts its browser processes. Loaded at run time by its full
// path (never from the search path, where another folder's DLL of that name could stand in), so
// that a missing or damaged DLL is the launcher's own start-up error, not the system's dialog.
#include <WebView2.h>

#include <expected>
#include <optional>
#include <string>

namespace morvala {

struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) runtime_version = nullptr;
  decltype(&CompareBrowserVersions) compare_versions = nullptr;
};

// The loader beside this executable, or why it could not be loaded (Portuguese, for the player).
std::expected<WebView2Loader, std::string> load_webview2_loader();

// Whether `result` (of the loader or of the environment's creation) means that no WebView2
// Runtime is installed.
bool runtime_missing(HRESULT result);

// The installed runtime's version, or the loader's failure code when there is none (a missing
// runtime answers a code for which runtime_missing holds).
std::expected<std::wstring, HRESULT> installed_runtime(const WebView2Loader& loader);

// Whether the runtime `version` (as installed_runtime gives it) is older than `oldest`, by the
// loader's own comparison (which ignores a channel name after the number); nullopt when the loader
// cannot read one of them.
std::optional<bool> runtime_older_than(const WebView2Loader& loader, const std::wstring& version,
                                       const wchar_t* oldest);

}  // namespace morvala
