// The launcher's window on Windows: a Win32 window hosting WebView2, the embedded page served
// through WebResourceRequested under the page's origin ("morvala://app/", registered as a secure
// custom scheme), the same window.morvala bridge over WebView2's message channel, and the
// single-instance guard (a named mutex; a second start asks the first window to come back).
//
// Everything that is not a WebView2 or window call (which files exist and their headers, what a
// message from the page means, which addresses the view may show) is in shared code
// (page_assets, web_messages, bridge) that the Linux tests cover.
//
// Written against the WebView2 SDK's header with small hand-written COM objects, so no WRL is
// needed. The SDK's loader is a DLL beside the executable (webview2_loader_win.h).
#include <WebView2.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/identity.h"
#include "lib/exit_cleanup.h"
#include "platform/browser.h"
#include "platform/windows_text.h"
#include "shell/bridge.h"
#include "shell/page_assets.h"
#include "shell/web_messages.h"
#include "shell/webview2_loader_win.h"
#include "shell/window_shell.h"

namespace morvala {

extern const std::string_view kBridgeScript;  // bridge_webview2.js
// What the player reads when no WebView2 Runtime is installed (Windows 10 machines without
// Microsoft Edge's updates, stripped-down systems); the installer says the same.
extern const std::string_view kMissingRuntimeMessage;  // missing_runtime.txt

namespace {

constexpr int kWidth = 960, kHeight = 600, kMinWidth = 760, kMinHeight = 520;
constexpr wchar_t kWindowClass[] = L"MorvalaMain";
// Posted to the window (to the main thread once the window is gone): run the queued tasks.
constexpr UINT kRunPosted = WM_APP + 1;
// The oldest WebView2 Runtime the window works with: registering the page's own scheme came
// with 110.0.1587.40. An older runtime fails the environment's creation, which says so.
constexpr wchar_t kOldestRuntime[] = L"110.0.1587.40";
constexpr wchar_t kPageEngineArguments[] = L"--js-flags=--jitless";

using windows::narrow;
using windows::widen;

// A copy of `text` the caller frees with CoTaskMemFree, as WebView2 asks of the strings it gets.
HRESULT co_text(std::wstring_view text, LPWSTR* out) {
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// A string WebView2 allocated; freed with CoTaskMemFree.
struct CoString {
  LPWSTR text = nullptr;
  ~CoString() { CoTaskMemFree(text); }
  std::string utf8() const { return text ? narrow(text) : std::string(); }
};

// A COM reference, released when it goes.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Com& operator=(const Com& other) {
    if (other.p_) other.p_->AddRef();
    if (p_) p_->Release();
    p_ = other.p_;
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A completion handler or event handler of one WebView2 interface, calling a function.
// Interface identifiers are the SDK's IID_ constants (WebView2Guid), so the code needs no
// compiler support for __uuidof.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, HRESULT (*f)(Args...)) : iid_(iid), f_(f) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  std::atomic<ULONG> count_{1};
  const IID& iid_;
  HRESULT (*f_)(Args...);
};

template <class Interface, class... Args>
Com<Interface> handler(const IID& iid, HRESULT (*f)(Args...)) {
  Com<Interface> owned;
  *owned.put() = new Handler<Interface, Args...>(iid, f);
  return owned;
}

// The "morvala" scheme: secure, with an authority ("app"), so the page's origin is
// "morvala://app" as under the GTK shell.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return co_text(L"morvala", name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    // Only the page itself may request the scheme's addresses.
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    *count = 1;
    return co_text(L"morvala://app", *origins);
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> count_{1};
};

// The environment's options: the oldest runtime the window works with, and the scheme.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
 public:
  EnvironmentOptions() { *scheme_.put() = new SchemeRegistration(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // The page's few scripts run in V8's interpreter alone: in Chromium here that took about 3 MiB
  // from the page's process at no cost a frame of the scene showed (Blink's style work does not
  // lean on the JIT as WebKitGTK's does: platform/page_engine_environment.h).
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return co_text(kPageEngineArguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return co_text(L"pt-BR", value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return co_text(kOldestRuntime, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!*registrations) return E_OUTOFMEMORY;
    scheme_->AddRef();
    (*registrations)[0] = scheme_.get();
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return S_OK;
  }

 private:
  std::atomic<ULONG> count_{1};
  Com<ICoreWebView2CustomSchemeRegistration> scheme_;
};

struct Shell {
  std::span<const Command> table;
  Context* ctx = nullptr;              // lives until the process ends
  std::atomic<HWND> window = nullptr;  // read by the threads that post tasks
  DWORD main_thread = 0;
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  WebView2Loader loader;
  int exit_code = 0;
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;  // guarded by posted_mutex
  std::string start_error;                   // why the view could not be made
  bool runtime_missing = false;              // the view could not be made: no runtime
};

Shell& shell() {
  static Shell instance;
  return instance;
}

void post_task(std::function<void()> task) {
  Shell& s = shell();
  {
    std::lock_guard lock(s.posted_mutex);
    s.posted.push_back(std::move(task));
  }
  // To the window while there is one: a modal loop (the window being moved or sized, a message
  // box) dispatches window messages but drops thread messages, whose tasks would then wait.
  if (HWND window = s.window) {
    PostMessageW(window, kRunPosted, 0, 0);
  } else {
    PostThreadMessageW(s.main_thread, kRunPosted, 0, 0);
  }
}

void run_posted() {
  Shell& s = shell();
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(s.posted_mutex);
      if (s.posted.empty()) return;
      task = std::move(s.posted.front());
      s.posted.pop_front();
    }
    task();
  }
}

void post_to_page(const std::string& message) {
  if (shell().view) shell().view->PostWebMessageAsJson(widen(message).c_str());
}

void deliver_event(const std::string& event, const json& payload) {
  post_to_page(encode_web_event(event, payload));
}

// The second start's message: the first instance shows, restores and focuses its window.
UINT bring_back_message() {
  static const UINT message =
      RegisterWindowMessageW((L"Morvala.mostrar." + widen(kApplicationId)).c_str());
  return message;
}

void bring_back(HWND window) {
  ShowWindow(window, SW_SHOW);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  SetFocus(window);
}

void fit_view(HWND window) {
  if (!shell().controller) return;
  RECT bounds{};
  GetClientRect(window, &bounds);
  shell().controller->put_Bounds(bounds);
}

// The embedded page, from memory, with its headers; every other address under the scheme is 404.
HRESULT serve(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return S_OK;
  CoString uri;
  request->get_Uri(&uri.text);
  const PageResponse page = serve_page_file(uri.utf8());
  Com<IStream> content;
  if (page.status == 200) {
    *content.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                       static_cast<UINT>(page.body.size()));
  }
  Com<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = widen(page.status == 200 ? page_response_headers(page) : "");
  shell().environment->CreateWebResourceResponse(content.get(), page.status,
                                                 page.status == 200 ? L"OK" : L"Not Found",
                                                 headers.c_str(), response.put());
  args->put_Response(response.get());
  return S_OK;
}

// The clipboard takes UTF-16 text in global memory it then owns.
bool copy_to_clipboard(const std::string& text) {
  const std::wstring wide = windows::widen(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(shell().window)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!placed) GlobalFree(memory);
  return placed;
}

// A call from the page: answered through the bridge core, the id repeated.
HRESULT on_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  args->get_Source(&source.text);
  if (!page_navigation_allowed(source.utf8())) return S_OK;  // only the page itself may call
  CoString text;
  if (FAILED(args->get_WebMessageAsJson(&text.text))) return S_OK;
  auto call = decode_web_call(text.utf8());
  if (!call) return S_OK;
  dispatch_call(*shell().ctx, shell().table, call->request,
                [id = call->id](json answer) { post_to_page(encode_web_answer(id, answer)); });
  return S_OK;
}

// The view stays on the embedded page: other addresses never load inside the launcher.
HRESULT on_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  args->get_Uri(&uri.text);
  if (!page_navigation_allowed(uri.utf8())) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // no new window, and window.open gets null
  return S_OK;
}

HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  Shell& s = shell();
  if (FAILED(result) || !controller) {
    s.start_error = "não foi possível criar a visão da página (" +
                    windows::error_text(static_cast<std::uint32_t>(result)) + ")";
    PostQuitMessage(1);
    return S_OK;
  }
  controller->AddRef();
  *s.controller.put() = controller;
  controller->get_CoreWebView2(s.view.put());
  fit_view(s.window);

  Com<ICoreWebView2Settings> settings;
  s.view->get_Settings(settings.put());
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);

  EventRegistrationToken token{};
  s.view->AddWebResourceRequestedFilter(L"morvala://app/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  s.view->add_WebResourceRequested(handler<ICoreWebView2WebResourceRequestedEventHandler>(
                                       IID_ICoreWebView2WebResourceRequestedEventHandler, serve)
                                       .get(),
                                   &token);
  s.view->add_WebMessageReceived(handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler, on_message)
                                     .get(),
                                 &token);
  s.view->add_NavigationStarting(handler<ICoreWebView2NavigationStartingEventHandler>(
                                     IID_ICoreWebView2NavigationStartingEventHandler, on_navigation)
                                     .get(),
                                 &token);
  s.view->add_NewWindowRequested(handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     IID_ICoreWebView2NewWindowRequestedEventHandler, on_new_window)
                                     .get(),
                                 &token);
  s.view->AddScriptToExecuteOnDocumentCreated(widen(kBridgeScript).c_str(), nullptr);
  s.view->Navigate(widen(std::string(kPageOrigin) + "index.html").c_str());
  return S_OK;
}

HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  Shell& s = shell();
  if (FAILED(result) || !environment) {
    s.runtime_missing = runtime_missing(result);
    s.start_error = "o WebView2 Runtime não pôde ser iniciado (" +
                    windows::error_text(static_cast<std::uint32_t>(result)) + ")";
    PostQuitMessage(1);
    return S_OK;
  }
  environment->AddRef();
  *s.environment.put() = environment;
  return environment->CreateCoreWebView2Controller(
      s.window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, on_controller)
                    .get());
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Shell& s = shell();
  if (message == bring_back_message()) {
    bring_back(window);
    return 0;
  }
  switch (message) {
    case kRunPosted:
      run_posted();
      return 0;
    case WM_SIZE:
      fit_view(window);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = GetDpiForWindow(window);
      limits->ptMinTrackSize.x = MulDiv(kMinWidth, dpi ? dpi : 96, 96);
      limits->ptMinTrackSize.y = MulDiv(kMinHeight, dpi ? dpi : 96, 96);
      return 0;
    }
    case WM_CLOSE:
      // The close button or Alt+F4: the cleanup runs, then the window goes.
      run_exit_cleanup(*s.ctx);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (s.controller) s.controller->Close();
      s.window = nullptr;
      PostQuitMessage(s.exit_code);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

HWND create_window(HINSTANCE instance) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&type)) return nullptr;

  // 960 × 600 logical pixels of client area, centred on the primary screen's work area.
  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, MulDiv(kWidth, dpi, 96), MulDiv(kHeight, dpi, 96)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  return CreateWindowExW(0, kWindowClass, widen(kProductName).c_str(), WS_OVERLAPPEDWINDOW, x, y,
                         width, height, nullptr, nullptr, instance, nullptr);
}

// The first instance holds the mutex for its whole life; a second start finds it taken.
bool first_instance() {
  const std::wstring name = L"Local\\" + widen(kApplicationId);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());  // kept until the process ends
  return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
}

void hand_over_to_first_instance() {
  // The message reaches the first instance's top-level window, wherever it is (hidden too).
  if (HWND first = FindWindowW(kWindowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    AllowSetForegroundWindow(process);
    PostMessageW(first, bring_back_message(), 0, 0);
  }
}

}  // namespace

void show_fatal_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  MessageBoxW(nullptr, widen(message).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

namespace {

// No WebView2 Runtime on this computer: the player learns what is missing and where to get it.
int show_missing_runtime() {
  show_fatal_error(std::string(kMissingRuntimeMessage));
  return 1;
}

}  // namespace

int run_window_shell(ContextSettings settings, std::span<const Command> table, int, char**,
                     WindowOptions) {
  Shell& s = shell();
  s.table = table;
  s.main_thread = GetCurrentThreadId();
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The guard comes first: a second start while the first one shows any message leaves at once.
  if (!first_instance()) {
    hand_over_to_first_instance();
    return 0;
  }
  auto loader = load_webview2_loader();
  if (!loader) {
    show_fatal_error("erro ao iniciar o launcher: " + loader.error());
    return 1;
  }
  s.loader = *loader;
  const auto runtime = installed_runtime(s.loader);
  if (!runtime) {
    if (runtime_missing(runtime.error())) return show_missing_runtime();
    show_fatal_error("erro ao iniciar o launcher: o WebView2 Runtime não pôde ser encontrado (" +
                     windows::error_text(static_cast<std::uint32_t>(runtime.error())) + ")");
    return 1;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    show_fatal_error("erro ao iniciar o launcher: COM indisponível");
    return 1;
  }
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  s.window = create_window(instance);
  if (!s.window) {
    show_fatal_error("erro ao iniciar o launcher: não foi possível criar a janela");
    return 1;
  }

  settings.shell = ShellPort{
      .post = post_task,
      .deliver_event = deliver_event,
      .exit =
          [](int code) {
            shell().exit_code = code;
            PostQuitMessage(code);
          },
      .hide_window =
          [] {
            if (!shell().window) return false;
            ShowWindow(shell().window, SW_HIDE);
            return true;
          },
      .window_visible = []() -> std::optional<bool> {
        if (!shell().window) return std::nullopt;
        return IsWindowVisible(shell().window) != FALSE;
      },
      .open_url = open_url_in_system_browser,
      .copy_text = copy_to_clipboard,
  };
  settings.shell.descricao = "WebView2 " + windows::narrow(*runtime);
  // Lives until the process ends: threads it owns may still be finishing at exit.
  s.ctx = new Context(std::move(settings));

  // The view's own data (cache, storage) lives in the launcher's data folder.
  const std::wstring view_data = (s.ctx->data_folder / L"WebView2").wstring();
  Com<ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions();
  const HRESULT started = s.loader.create_environment(
      nullptr, view_data.c_str(), options.get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, on_environment)
          .get());
  if (FAILED(started)) {
    if (runtime_missing(started)) return show_missing_runtime();
    show_fatal_error("erro ao iniciar o launcher: o WebView2 Runtime não pôde ser iniciado (" +
                     windows::error_text(static_cast<std::uint32_t>(started)) + ")");
    return 1;
  }
  ShowWindow(s.window, SW_SHOWNORMAL);
  SetForegroundWindow(s.window);

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRunPosted) {
      run_posted();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (s.runtime_missing) return show_missing_runtime();
  if (!s.start_error.empty()) {
    show_fatal_error("erro ao iniciar o launcher: " + s.start_error);
    return 1;
  }
  return static_cast<int>(message.wParam);
}

}  // namespace morvala
