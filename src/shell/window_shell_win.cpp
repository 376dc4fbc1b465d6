// The launcher's window on Windows: a Win32 window hosting WebView2, the embedded page served
// through WebResourceRequested under the page's origin ("morvala://app/", registered as a secure
// custom scheme), the same window.morvala bridge over WebView2's message channel, and the
// single-instance guard (a named mutex; a second start asks the first window to come back).
//
// Everything that is not a WebView2 or window call (which files exist and their headers, what a
// message from the page means, which addresses the view may show) is in shared code
// (page_assets, web_messages, bridge) that the Linux tests cover. tests/webview2 runs this file
// for real under Wine, against a stand-in WebView2Loader.dll that records every call.
//
// Written against the WebView2 SDK's header with small hand-written COM objects, so no WRL is
// needed. The SDK's loader is a DLL beside the executable (webview2_loader_win.h).
//
// The view's life: start_view makes an environment, then a controller in the window, configures
// it, adds the bridge script and, once the script is in place, shows the page. A failure on the
// way is tried again from a new environment (as the SDK asks) unless retrying cannot help; what
// cannot be mended ends the launcher with the player's message, after the window is gone. Every
// WebView2 call and callback happens on the window's thread.
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <WebView2.h>
#include <shlwapi.h>
#include <shobjidl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/identity.h"
#include "lib/exit_cleanup.h"
#include "platform/browser.h"
#include "platform/windows_text.h"
#include "shell/attention_win.h"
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
// The window's timer that makes the view again after a failure.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryDelayMs = 300;
// Tries at making the view in a row before the launcher gives up (the first one included).
constexpr int kViewAttempts = 3;
// The page's own background (--surface-0 of ui/tomo/tokens.css, read by the build): the window and
// the view show it before the page has drawn, so the player never sees a white flash.
constexpr COLORREF kPageSurface =
    RGB((MORVALA_PAGE_SURFACE >> 16) & 0xff, (MORVALA_PAGE_SURFACE >> 8) & 0xff,
        MORVALA_PAGE_SURFACE & 0xff);
// The oldest WebView2 Runtime the window works with: registering the page's own scheme came
// with 110.0.1587.40. An older runtime fails the environment's creation, which says so.
constexpr wchar_t kOldestRuntime[] = L"110.0.1587.40";
constexpr wchar_t kPageEngineArguments[] = L"--js-flags=--jitless";
// What the player reads when the runtime is there but older than kOldestRuntime.
std::string old_runtime_message(const std::wstring& installed) {
  return "O Morvala precisa de uma versão mais nova do Microsoft Edge WebView2 Runtime para "
         "mostrar a sua janela: este computador tem a versão " +
         windows::narrow(installed) + ", e o Morvala precisa da versão " +
         windows::narrow(kOldestRuntime) +
         " ou mais nova.\n\n"
         "Atualize o WebView2 Runtime (gratuito, da Microsoft) em:\n"
         "https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
         "Depois, abra o Morvala de novo.";
}
// When the runtime's processes keep ending under the page (they were made again in between).
constexpr std::string_view kViewEndedMessage =
    "A janela do Morvala parou de funcionar: o Microsoft Edge WebView2 Runtime, que mostra a "
    "janela, fechou de repente mais de uma vez.\n\nAbra o Morvala de novo.";
constexpr std::string_view kPageEndedMessage =
    "A janela do Morvala parou de funcionar: a página do launcher fechou de repente várias vezes "
    "seguidas.\n\nAbra o Morvala de novo.";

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

// Where the view is in its life. Only `starting` and `running` let a callback act: once the
// player has closed the window (`closing`) or a failure has ended the launcher (`ended`), a late
// completion or event changes nothing and reports nothing.
enum class Phase { starting, running, closing, ended };

// Failures of one kind that come again within a minute of the last one count as a streak.
struct Streak {
  ULONGLONG last = 0;
  int length = 0;
  int grow() {
    const ULONGLONG now = GetTickCount64();
    length = (length > 0 && now - last < 60'000) ? length + 1 : 1;
    last = now;
    return length;
  }
};

struct Shell {
  std::span<const Command> table;
  Context* ctx = nullptr;              // lives until the process ends
  std::atomic<HWND> window = nullptr;  // read by the threads that post tasks
  DWORD main_thread = 0;
  WebView2Loader loader;
  std::wstring view_data;  // the view's user data folder
  Com<ICoreWebView2Environment> environment;
  Com<ICoreWebView2Controller> controller;
  Com<ICoreWebView2> view;
  Phase phase = Phase::starting;
  int view_attempts = 0;             // views tried since the page was last shown
  std::optional<bool> view_visible;  // what the view was last told
  std::uint64_t document = 0;        // the page's current document; answers go only to it
  Streak browser_ended, page_ended;  // the runtime's processes ending under the page
  int exit_code = 0;
  std::string fatal_message;  // why the launcher ended; shown once the window is gone
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;  // guarded by posted_mutex
};

Shell& shell() {
  static Shell instance;
  return instance;
}

// Whether callbacks may still act: the view is starting or running, not closing or ended.
bool view_wanted() {
  const Phase phase = shell().phase;
  return phase == Phase::starting || phase == Phase::running;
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

// Closes and lets go of the view, its controller and its environment (the view's processes end).
void drop_view() {
  Shell& s = shell();
  if (s.controller) s.controller->Close();
  s.view = {};
  s.controller = {};
  s.environment = {};
  s.view_visible.reset();
}

// Ends the launcher because of `message`: the exit cleanup runs (the player may be in the queue),
// the window goes, and the message is shown once the loop has ended, over no blank window.
void end_with(std::string message) {
  Shell& s = shell();
  if (!view_wanted()) return;
  s.phase = Phase::ended;
  s.fatal_message = std::move(message);
  s.exit_code = 1;
  if (s.ctx) run_exit_cleanup(*s.ctx);
  if (HWND window = s.window) {
    DestroyWindow(window);
  } else {
    PostQuitMessage(s.exit_code);
  }
}

// The system's text of a failure; a Windows error wrapped in an HRESULT reads as itself.
std::string failure_text(HRESULT result) {
  const bool wrapped = HRESULT_FACILITY(result) == FACILITY_WIN32 && HRESULT_SEVERITY(result);
  return windows::error_text(static_cast<std::uint32_t>(wrapped ? HRESULT_CODE(result) : result));
}

// The user data folder could not be made or written: the runtime's documented answers for it
// (E_ACCESSDENIED is also HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)).
bool view_folder_unusable(HRESULT result) {
  return result == E_ACCESSDENIED || result == HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

// A step of making the view failed with `result`. `step` says which, for the player's message.
void view_failed(HRESULT result, std::string_view step) {
  Shell& s = shell();
  if (!view_wanted()) return;
  s.phase = Phase::starting;
  if (runtime_missing(result)) return end_with(std::string(kMissingRuntimeMessage));
  if (view_folder_unusable(result)) {
    return end_with("erro ao iniciar o launcher: a pasta " + narrow(s.view_data) +
                    ", onde a janela guarda os seus dados, não pôde ser criada ou gravada (" +
                    failure_text(result) + ")");
  }
  // A runtime update can leave an environment unusable; a new one takes the newest runtime.
  // ERROR_INVALID_STATE (another instance holds the folder with other options) stays as it is.
  if (result != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && s.view_attempts < kViewAttempts &&
      s.window) {
    SetTimer(s.window, kRetryTimer, kRetryDelayMs, nullptr);
    return;
  }
  end_with("erro ao iniciar o launcher: " + std::string(step) + " (" + failure_text(result) + ")");
}

constexpr std::string_view kRuntimeStep = "o WebView2 Runtime não pôde ser iniciado";
constexpr std::string_view kViewStep = "não foi possível criar a visão da página";

// The view is told whether the player can see it, so the runtime throttles a hidden page (a
// minimised window, or the window the game watcher hid during a game).
void tell_visibility(HWND window) {
  Shell& s = shell();
  if (!s.controller || !view_wanted()) return;
  const bool visible = IsWindowVisible(window) && !IsIconic(window);
  if (s.view_visible == visible) return;
  s.view_visible = visible;
  s.controller->put_IsVisible(visible ? TRUE : FALSE);
}

// Keyboard focus into the page (where the page last had it), so its keyboard road works.
void focus_page() {
  if (shell().controller && view_wanted()) {
    shell().controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void fit_view(HWND window) {
  if (!shell().controller) return;
  RECT bounds{};
  GetClientRect(window, &bounds);
  shell().controller->put_Bounds(bounds);
}

// The second start's message: the first instance shows, restores and focuses its window.
UINT bring_back_message() {
  static const UINT message =
      RegisterWindowMessageW((L"Morvala.mostrar." + widen(kApplicationId)).c_str());
  return message;
}

RECT work_area() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The place of a frame of that size on the primary screen: centred in its work area, never above
// or left of it (a frame larger than the screen keeps its title bar on screen).
POINT centred(int width, int height) {
  const RECT work = work_area();
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  return POINT{x < work.left ? work.left : x, y < work.top ? work.top : y};
}

void bring_back(HWND window) {
  if (!view_wanted()) return;
  ShowWindow(window, SW_SHOW);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // A window left on a screen that is gone comes back on the primary one.
  if (!MonitorFromWindow(window, MONITOR_DEFAULTTONULL)) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const POINT place = centred(frame.right - frame.left, frame.bottom - frame.top);
    SetWindowPos(window, nullptr, place.x, place.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetForegroundWindow(window);
  SetFocus(window);
  focus_page();
}

// The embedded page, from memory, with its headers; every other address under the scheme is 404.
HRESULT serve(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  Shell& s = shell();
  if (!s.environment) return S_OK;
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoString uri;
  if (FAILED(request->get_Uri(&uri.text))) return S_OK;
  const PageResponse page = serve_page_file(uri.utf8());
  Com<IStream> content;
  if (page.status == 200) {
    *content.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                       static_cast<UINT>(page.body.size()));
  }
  Com<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = widen(page.status == 200 ? page_response_headers(page) : "");
  if (SUCCEEDED(s.environment->CreateWebResourceResponse(content.get(), page.status,
                                                         page.status == 200 ? L"OK" : L"Not Found",
                                                         headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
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

// ShellExecuteW may hand the address to a shell extension through COM, so the thread that asks
// (a blocking job's, for the sign-in) has COM for the call.
std::expected<void, std::string> open_in_browser(const std::string& url) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  auto opened = open_url_in_system_browser(url);
  if (SUCCEEDED(com)) CoUninitialize();
  return opened;
}

// A call from the page: answered through the bridge core, the id repeated, to the document that
// asked: an answer that comes after the page was loaded again would settle a call of the new
// document that happens to carry the same id.
HRESULT on_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoString source;
  if (FAILED(args->get_Source(&source.text))) return S_OK;
  if (!page_navigation_allowed(source.utf8())) return S_OK;  // only the page itself may call
  CoString text;
  if (FAILED(args->get_WebMessageAsJson(&text.text))) return S_OK;
  auto call = decode_web_call(text.utf8());
  if (!call) return S_OK;
  dispatch_call(*shell().ctx, shell().table, call->request,
                [id = call->id, document = shell().document](json answer) {
                  if (document == shell().document) post_to_page(encode_web_answer(id, answer));
                });
  return S_OK;
}

// A new document begins (the page loaded again, or after its process ended).
HRESULT on_content_loading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
  ++shell().document;
  return S_OK;
}

// The view stays on the embedded page: other addresses never load inside the launcher.
HRESULT on_navigation(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  CoString uri;
  if (FAILED(args->get_Uri(&uri.text)) || !page_navigation_allowed(uri.utf8())) {
    args->put_Cancel(TRUE);
  }
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // no new window, and window.open gets null
  return S_OK;
}

void start_view();

// The runtime's own processes ended under the page. The page's process is made again by the
// runtime and the page loaded again; the browser process takes the whole view with it, which is
// made again from a new environment. A process that keeps ending ends the launcher.
HRESULT on_process_failed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
  Shell& s = shell();
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (s.phase != Phase::running || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (s.browser_ended.grow() > 1) {
        end_with(std::string(kViewEndedMessage));
      } else {
        // Made again from the window's loop, once this view's event is over.
        s.phase = Phase::starting;
        s.view_attempts = 0;
        SetTimer(s.window, kRetryTimer, 0, nullptr);
      }
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      if (s.page_ended.grow() > 3) {
        end_with(std::string(kPageEndedMessage));
      } else if (s.view) {
        s.view->Reload();
      }
      return S_OK;
    default:  // the runtime makes its other processes again by itself
      return S_OK;
  }
}

// The bridge is in place: the page can load.
HRESULT on_bridge_added(HRESULT result, LPCWSTR) {
  Shell& s = shell();
  if (s.phase != Phase::starting || !s.view) return S_OK;
  const HRESULT navigated =
      FAILED(result) ? result
                     : s.view->Navigate(widen(std::string(kPageOrigin) + "index.html").c_str());
  if (FAILED(navigated)) {
    view_failed(navigated, kViewStep);
    return S_OK;
  }
  s.phase = Phase::running;
  s.view_attempts = 0;
  focus_page();
  return S_OK;
}

// The view as an application's, not a browser's: no developer tools, menus, status bar, zoom,
// browser keys (reload, find, print...), autofill, saved passwords, swipe navigation or host
// objects. The newer settings interfaces come with every runtime the window accepts.
void configure(ICoreWebView2Settings* settings) {
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  Com<ICoreWebView2Settings3> keys;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                         reinterpret_cast<void**>(keys.put())))) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  Com<ICoreWebView2Settings4> forms;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                         reinterpret_cast<void**>(forms.put())))) {
    forms->put_IsPasswordAutosaveEnabled(FALSE);
    forms->put_IsGeneralAutofillEnabled(FALSE);
  }
  Com<ICoreWebView2Settings5> pinch;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                         reinterpret_cast<void**>(pinch.put())))) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
  Com<ICoreWebView2Settings6> swipe;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings6,
                                         reinterpret_cast<void**>(swipe.put())))) {
    swipe->put_IsSwipeNavigationEnabled(FALSE);
  }
}

// Adds one of the view's event handlers; false when the view refuses it.
template <class Interface, class... Args>
bool listen_view(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Interface*,
                                                                 EventRegistrationToken*),
                 const IID& iid, HRESULT (*f)(Args...)) {
  EventRegistrationToken token{};
  return SUCCEEDED((shell().view.get()->*add)(handler<Interface>(iid, f).get(), &token));
}

HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  Shell& s = shell();
  if (s.phase != Phase::starting) {
    // The player closed the window meanwhile (or the launcher ended): the view is not wanted.
    if (SUCCEEDED(result) && controller) controller->Close();
    return S_OK;
  }
  if (FAILED(result) || !controller) {
    view_failed(FAILED(result) ? result : E_POINTER, kViewStep);
    return S_OK;
  }
  controller->AddRef();
  *s.controller.put() = controller;
  // Either can fail (a runtime shutting down); neither result is used unchecked.
  HRESULT step = controller->get_CoreWebView2(s.view.put());
  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(step)) step = s.view ? s.view->get_Settings(settings.put()) : E_POINTER;
  if (SUCCEEDED(step) && !settings) step = E_POINTER;
  if (FAILED(step)) {
    view_failed(step, kViewStep);
    return S_OK;
  }
  configure(settings.get());

  Com<ICoreWebView2Controller2> colours;
  if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                           reinterpret_cast<void**>(colours.put())))) {
    colours->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{
        255, GetRValue(kPageSurface), GetGValue(kPageSurface), GetBValue(kPageSurface)});
  }
  fit_view(s.window);
  tell_visibility(s.window);

  const bool listening =
      SUCCEEDED(s.view->AddWebResourceRequestedFilter(L"morvala://app/*",
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) &&
      listen_view(&ICoreWebView2::add_WebResourceRequested,
                  IID_ICoreWebView2WebResourceRequestedEventHandler, serve) &&
      listen_view(&ICoreWebView2::add_WebMessageReceived,
                  IID_ICoreWebView2WebMessageReceivedEventHandler, on_message) &&
      listen_view(&ICoreWebView2::add_NavigationStarting,
                  IID_ICoreWebView2NavigationStartingEventHandler, on_navigation) &&
      listen_view(&ICoreWebView2::add_NewWindowRequested,
                  IID_ICoreWebView2NewWindowRequestedEventHandler, on_new_window) &&
      listen_view(&ICoreWebView2::add_ContentLoading, IID_ICoreWebView2ContentLoadingEventHandler,
                  on_content_loading) &&
      listen_view(&ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
                  on_process_failed);
  // The page loads once the script is in place (the runtime adds it asynchronously).
  const HRESULT added =
      !listening ? E_FAIL
                 : s.view->AddScriptToExecuteOnDocumentCreated(
                       widen(kBridgeScript).c_str(),
                       handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                           IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                           on_bridge_added)
                           .get());
  if (FAILED(added)) view_failed(added, kViewStep);
  return S_OK;
}

HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  Shell& s = shell();
  if (s.phase != Phase::starting) return S_OK;
  if (FAILED(result) || !environment) {
    view_failed(FAILED(result) ? result : E_POINTER, kRuntimeStep);
    return S_OK;
  }
  environment->AddRef();
  *s.environment.put() = environment;
  const HRESULT created = environment->CreateCoreWebView2Controller(
      s.window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, on_controller)
                    .get());
  if (FAILED(created)) view_failed(created, kViewStep);
  return S_OK;
}

// Makes the view from a new environment; its steps go on in the callbacks above.
void start_view() {
  Shell& s = shell();
  if (s.phase != Phase::starting) return;
  ++s.view_attempts;
  ++s.document;  // whatever the old view still answers belongs to no page now
  Com<ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions();
  const HRESULT started = s.loader.create_environment(
      nullptr, s.view_data.c_str(), options.get(),
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, on_environment)
          .get());
  if (FAILED(started)) view_failed(started, kRuntimeStep);
}

// The smallest window whose client area is the page's minimum at the window's scale.
POINT minimum_frame(HWND window) {
  UINT dpi = GetDpiForWindow(window);
  if (dpi == 0) dpi = 96;
  RECT frame{0, 0, MulDiv(kMinWidth, static_cast<int>(dpi), 96),
             MulDiv(kMinHeight, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi);
  return POINT{frame.right - frame.left, frame.bottom - frame.top};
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
    case WM_TIMER:
      if (wparam != kRetryTimer) break;
      KillTimer(window, kRetryTimer);
      drop_view();
      start_view();
      return 0;
    case WM_SIZE:
      fit_view(window);
      tell_visibility(window);
      return 0;
    case WM_WINDOWPOSCHANGED:
      // Shown or hidden (ShowWindow sends no WM_SIZE for that); DefWindowProc then sends WM_SIZE
      // and WM_MOVE.
      tell_visibility(window);
      break;
    case WM_MOVE:
      // The view places its pop-ups (tooltips, the select lists) from the window's position.
      if (s.controller) s.controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      // The window was activated or focused: the keys go on to the page.
      focus_page();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = minimum_frame(window);
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a screen of another scale: the size the system suggests keeps the same logical
      // size there.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // The close button or Alt+F4: the cleanup runs, then the window goes.
      if (view_wanted()) {
        s.phase = Phase::closing;
        run_exit_cleanup(*s.ctx);
      }
      DestroyWindow(window);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) windows::attention_over(window);
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_DESTROY:
      windows::attention_over(window);
      if (s.phase != Phase::ended) s.phase = Phase::closing;
      drop_view();
      s.window = nullptr;
      PostQuitMessage(s.exit_code);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The window, hidden: 960 × 600 logical pixels of client area, centred on the primary screen's
// work area.
HWND create_window(HINSTANCE instance) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = CreateSolidBrush(kPageSurface);  // kept for the process's life
  type.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&type)) return nullptr;

  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, MulDiv(kWidth, static_cast<int>(dpi), 96),
             MulDiv(kHeight, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  // On a screen smaller than that, the work area (the minimum size still holds).
  const RECT work = work_area();
  const int width = static_cast<int>(std::min(frame.right - frame.left, work.right - work.left));
  const int height = static_cast<int>(std::min(frame.bottom - frame.top, work.bottom - work.top));
  const POINT place = centred(width, height);
  return CreateWindowExW(0, kWindowClass, widen(kProductName).c_str(), WS_OVERLAPPEDWINDOW, place.x,
                         place.y, width, height, nullptr, nullptr, instance, nullptr);
}

// The first instance holds the mutex for its whole life; a second start finds it taken.
bool first_instance() {
  const std::wstring name = L"Local\\" + widen(kApplicationId);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());  // kept until the process ends
  return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
}

void hand_over_to_first_instance() {
  // The message reaches the first instance's top-level window, wherever it is (hidden too). The
  // first instance makes its window right after taking the mutex; a start in that moment looks
  // again for a few seconds.
  for (int tries = 0; tries < 50; ++tries) {
    if (HWND first = FindWindowW(kWindowClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(first, &process);
      AllowSetForegroundWindow(process);
      PostMessageW(first, bring_back_message(), 0, 0);
      return;
    }
    Sleep(100);
  }
}

}  // namespace

void show_fatal_error(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  MessageBoxW(nullptr, widen(message).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

namespace {

// A failure before the view is started: the player's message, and the launcher ends.
int fail_start(const std::string& message) {
  shell().phase = Phase::ended;
  show_fatal_error(message);
  return 1;
}

}  // namespace

int run_window_shell(ContextSettings settings, std::span<const Command> table, int, char**,
                     WindowOptions) {
  Shell& s = shell();
  s.table = table;
  s.main_thread = GetCurrentThreadId();
  // DLLs loaded by name come from the launcher's folder and System32, never from the working
  // folder (nor PATH): the first call says so to every later load, the second to older code that
  // reads the DLL directory.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetDllDirectoryW(L"");
  // One identity for the running window and the installer's shortcut, so the taskbar groups them.
  SetCurrentProcessExplicitAppUserModelID(widen(kApplicationId).c_str());
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The guard comes first: a second start while the first one shows any message leaves at once.
  if (!first_instance()) {
    hand_over_to_first_instance();
    return 0;
  }
  // The window exists (hidden) from here on, so a second start always finds it.
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  s.window = create_window(instance);
  if (!s.window) return fail_start("erro ao iniciar o launcher: não foi possível criar a janela");

  auto loader = load_webview2_loader();
  if (!loader) return fail_start("erro ao iniciar o launcher: " + loader.error());
  s.loader = *loader;
  const auto runtime = installed_runtime(s.loader);
  if (!runtime) {
    if (runtime_missing(runtime.error())) return fail_start(std::string(kMissingRuntimeMessage));
    return fail_start("erro ao iniciar o launcher: o WebView2 Runtime não pôde ser encontrado (" +
                      failure_text(runtime.error()) + ")");
  }
  if (runtime_older_than(s.loader, *runtime, kOldestRuntime).value_or(false)) {
    return fail_start(old_runtime_message(*runtime));
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return fail_start("erro ao iniciar o launcher: COM indisponível");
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
            ShowWindow(shell().window, SW_HIDE);  // the view hears of it (WM_WINDOWPOSCHANGED)
            return true;
          },
      .window_visible = []() -> std::optional<bool> {
        if (!shell().window) return std::nullopt;
        return IsWindowVisible(shell().window) != FALSE;
      },
      .window_focused = [] { return windows::window_focused(shell().window); },
      .request_attention =
          [](const std::string& titulo, const std::string& texto) {
            return windows::request_attention(
                shell().window, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)), titulo,
                texto);
          },
      .open_url = open_in_browser,
      .copy_text = copy_to_clipboard,
  };
  settings.shell.descricao = "WebView2 " + windows::narrow(*runtime);
  // Lives until the process ends: threads it owns may still be finishing at exit.
  s.ctx = new Context(std::move(settings));

  // The view's own data (cache, storage) lives in the launcher's data folder.
  s.view_data = (s.ctx->data_folder / L"WebView2").wstring();
  start_view();
  if (view_wanted()) {
    ShowWindow(s.window, SW_SHOWNORMAL);
    SetForegroundWindow(s.window);
  }

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRunPosted) {
      run_posted();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!s.fatal_message.empty()) {
    show_fatal_error(s.fatal_message);
    return 1;
  }
  return static_cast<int>(message.wParam);
}

}  // namespace morvala
