// The stand-in's exports, its record, its loop and its scenarios (standin.h).
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "standin.h"

namespace standin {

namespace {

DWORD ui_thread = 0;  // the thread of the first call into the DLL: the window's
HWND loop_window = nullptr;
std::deque<std::function<void()>> actions;
std::uint64_t orders_read = 0;  // bytes of orders.txt already carried out
constexpr UINT kRunActions = WM_APP + 7;

std::string thread_tag() {
  const DWORD thread = GetCurrentThreadId();
  return thread == ui_thread ? "ui" : "thread-" + std::to_string(thread);
}

void append_to(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Carries out the complete lines the test appended to orders.txt since the last tick.
void read_orders() {
  HANDLE file = CreateFileW((folder() + L"orders.txt").c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(orders_read);
  SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    orders_read += end + 1 - start;
    if (!line.empty()) obey(line);
  }
}

void run_actions() {
  std::deque<std::function<void()>> now;
  now.swap(actions);
  for (auto& action : now) action();
}

LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER || message == kRunActions) {
    run_actions();
    if (message == WM_TIMER) read_orders();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The first call into the DLL: this thread is the window's. What the test checks about the
// process itself is recorded once here.
void first_call() {
  if (ui_thread) return;
  ui_thread = GetCurrentThreadId();
  WNDCLASSW type{};
  type.lpfnWndProc = loop_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"MorvalaStandInLoop";
  RegisterClassW(&type);
  loop_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                type.hInstance, nullptr);
  SetTimer(loop_window, 1, 15, nullptr);

  PWSTR id = nullptr;
  std::string app_id = "(none)";
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&id)) && id) {
    app_id = narrow(id);
    CoTaskMemFree(id);
  }
  // A DLL the test put only in the working folder: found there only if that folder is still in
  // the DLL search order.
  HMODULE probe = LoadLibraryW(L"morvala-cwd-probe.dll");
  if (probe) FreeLibrary(probe);
  record("process app-user-model-id=" + app_id +
         " working-folder-dll=" + (probe ? "loaded" : "not-found"));
}

Scenario read_scenario() {
  wchar_t name[64] = L"";
  GetEnvironmentVariableW(L"MORVALA_WEBVIEW2_SCENARIO", name, 64);
  const std::wstring chosen = name;
  Scenario s;
  const HRESULT fail = E_FAIL;
  const std::map<std::wstring, std::function<void(Scenario&)>> table = {
      {L"", [](Scenario&) {}},
      {L"no-runtime", [](Scenario& s) { s.version.clear(); }},
      {L"old-runtime", [](Scenario& s) { s.version = L"100.0.1185.39"; }},
      {L"slow-version", [](Scenario& s) { s.version_delay_ms = 3000; }},
      {L"environment-fails-at-once", [=](Scenario& s) { s.environment_returns = fail; }},
      {L"environment-fails", [=](Scenario& s) { s.environment_completes = fail; }},
      {L"folder-denied", [](Scenario& s) { s.environment_completes = E_ACCESSDENIED; }},
      {L"controller-fails-at-once", [=](Scenario& s) { s.controller_returns = fail; }},
      {L"controller-fails-once", [=](Scenario& s) { s.controller_completes_first = fail; }},
      {L"controller-fails",
       [=](Scenario& s) { s.controller_completes_first = s.controller_completes = fail; }},
      {L"controller-invalid-state",
       [](Scenario& s) {
         s.controller_completes_first = s.controller_completes =
             HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
       }},
      {L"controller-held", [](Scenario& s) { s.hold_controller = true; }},
      {L"no-view", [](Scenario& s) { s.no_view = true; }},
      {L"no-settings", [](Scenario& s) { s.no_settings = true; }},
  };
  const auto found = table.find(chosen);
  if (found == table.end()) {
    record("UNEXPECTED scenario " + narrow(chosen));
  } else {
    found->second(s);
  }
  return s;
}

// "130.0.2849.68" (a channel name after a space is ignored) as its four numbers.
bool parse_version(const wchar_t* text, unsigned (&parts)[4]) {
  if (!text) return false;
  return swscanf(text, L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) == 4;
}

// -1, 0 or 1 as `first` is older than, the same as or newer than `second`; nullopt when either
// cannot be read.
std::optional<int> compare(const wchar_t* first, const wchar_t* second) {
  unsigned a[4], b[4];
  if (!parse_version(first, a) || !parse_version(second, b)) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

void record(const std::string& text) {
  append_to(folder() + L"calls.log", thread_tag() + " " + text + "\n");
}

HRESULT unexpected(const char* method) {
  record(std::string("UNEXPECTED ") + method);
  return E_NOTIMPL;
}

void check_thread(const char* method) {
  if (ui_thread && GetCurrentThreadId() != ui_thread) record(method);
}

std::string hresult_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

HRESULT co_text(std::wstring_view text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

void later(std::function<void()> action) {
  actions.push_back(std::move(action));
  if (loop_window) PostMessageW(loop_window, kRunActions, 0, 0);
}

const std::wstring& folder() {
  static const std::wstring path = [] {
    static const int anchor = 0;  // an address inside this DLL
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&anchor), &self);
    wchar_t name[MAX_PATH] = L"";
    GetModuleFileNameW(self, name, MAX_PATH);
    std::wstring text = name;
    return text.substr(0, text.find_last_of(L"\\/") + 1);
  }();
  return path;
}

const Scenario& scenario() {
  static const Scenario chosen = read_scenario();
  return chosen;
}

}  // namespace standin

using namespace standin;

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  first_call();
  *version = nullptr;
  if (scenario().version_delay_ms) Sleep(scenario().version_delay_ms);
  const bool installed = !scenario().version.empty();
  record("GetAvailableCoreWebView2BrowserVersionString folder=" +
         (browser_folder ? narrow(browser_folder) : std::string("(default)")) + " -> " +
         (installed ? narrow(scenario().version) : std::string("not installed")));
  if (!installed) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return co_text(scenario().version, version);
}

STDAPI CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
  first_call();
  const auto order = compare(first, second);
  if (!result || !order) {
    record("CompareBrowserVersions (unreadable)");
    return E_INVALIDARG;
  }
  *result = *order;
  record("CompareBrowserVersions " + narrow(first) + " " + narrow(second) + " -> " +
         std::to_string(*result));
  return S_OK;
}

namespace {

// What the window hands over in its options, as the runtime reads them.
std::wstring read_options(ICoreWebView2EnvironmentOptions* options) {
  if (!options) {
    record("options (none)");
    return {};
  }
  // Reads one text property; what the getter left is freed.
  auto text = [](auto getter) {
    LPWSTR value = nullptr;
    const HRESULT got = getter(&value);
    std::string out = SUCCEEDED(got) && value ? narrow(value) : std::string("(none)");
    CoTaskMemFree(value);
    return out;
  };
  std::string line = "options arguments=" +
                     text([&](LPWSTR* v) { return options->get_AdditionalBrowserArguments(v); });
  line += " language=" + text([&](LPWSTR* v) { return options->get_Language(v); });
  const std::string target_text =
      text([&](LPWSTR* v) { return options->get_TargetCompatibleBrowserVersion(v); });
  const std::wstring target = target_text == "(none)" ? L"" : widen(target_text);
  line += " target=" + target_text;
  BOOL sso = TRUE;
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso);
  record(line + " single-sign-on=" + std::to_string(sso));

  ICoreWebView2EnvironmentOptions4* schemes = nullptr;
  if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                     reinterpret_cast<void**>(&schemes)))) {
    record("options schemes=(none)");
    return target;
  }
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
    for (UINT32 i = 0; i < count; ++i) {
      ICoreWebView2CustomSchemeRegistration* scheme = list[i];
      BOOL secure = FALSE, authority = FALSE;
      std::string entry = "scheme " + text([&](LPWSTR* v) { return scheme->get_SchemeName(v); });
      scheme->get_TreatAsSecure(&secure);
      scheme->get_HasAuthorityComponent(&authority);
      entry += " secure=" + std::to_string(secure) + " authority=" + std::to_string(authority);
      UINT32 allowed = 0;
      LPWSTR* origins = nullptr;
      entry += " origins=";
      if (SUCCEEDED(scheme->GetAllowedOrigins(&allowed, &origins))) {
        for (UINT32 o = 0; o < allowed; ++o) {
          entry += (o ? "," : "") + narrow(origins[o]);
          CoTaskMemFree(origins[o]);
        }
        CoTaskMemFree(origins);
      }
      record(entry);
      scheme->Release();
    }
    CoTaskMemFree(list);
  }
  schemes->Release();
  return target;
}

// The user data folder as the runtime treats it: made if missing; a file in its place, or a
// folder that cannot be made, fails the environment.
HRESULT prepare_data_folder(PCWSTR path) {
  if (!path || !*path) return S_OK;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  const int made = SHCreateDirectoryExW(nullptr, path, nullptr);
  return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS ? S_OK : E_ACCESSDENIED;
}

}  // namespace

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  first_call();
  APTTYPE apartment{};
  APTTYPEQUALIFIER qualifier{};
  const bool sta = SUCCEEDED(CoGetApartmentType(&apartment, &qualifier)) &&
                   (apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA);
  record("CreateCoreWebView2EnvironmentWithOptions folder=" +
         (browser_folder ? narrow(browser_folder) : std::string("(default)")) +
         " user-data=" + (data_folder ? narrow(data_folder) : std::string("(default)")) +
         " apartment=" + (sta ? "sta" : "not-sta"));
  const std::wstring target = read_options(options);
  if (!handler) return E_INVALIDARG;
  if (!sta) return CO_E_NOTINITIALIZED;
  if (FAILED(scenario().environment_returns)) return scenario().environment_returns;
  if (const HRESULT folder_state = prepare_data_folder(data_folder); FAILED(folder_state)) {
    return folder_state;
  }
  // No installed runtime is as new as the version the window targets.
  if (!target.empty() && compare(scenario().version.c_str(), target.c_str()).value_or(0) < 0) {
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  handler->AddRef();
  later([handler] {
    const HRESULT result = scenario().environment_completes;
    ICoreWebView2Environment* environment = SUCCEEDED(result) ? make_environment() : nullptr;
    record("environment completes " + hresult_text(result));
    handler->Invoke(result, environment);
    if (environment) environment->Release();
    handler->Release();
  });
  return S_OK;
}
