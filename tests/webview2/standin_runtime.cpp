// The stand-in's COM objects: the environment, the controller with its child window, the view, its
// settings, and the arguments of the events it raises (standin.h).
#include <shlwapi.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "standin.h"

namespace standin {

namespace {

// Looks the id up by value in a small table and falls back to the braced GUID text for an id
// outside it. The 64-character buffer leaves ample room for that text, which takes 38 characters
// and a terminator. Object::QueryInterface calls this just when it refuses an interface, to make
// the refusal readable in the record.
std::string iid_name(REFIID iid) {
  static const std::pair<const IID*, const char*> known[] = {
      {&IID_ICoreWebView2Settings, "ICoreWebView2Settings"},
      {&IID_ICoreWebView2Settings2, "ICoreWebView2Settings2"},
      {&IID_ICoreWebView2Settings3, "ICoreWebView2Settings3"},
      {&IID_ICoreWebView2Settings4, "ICoreWebView2Settings4"},
      {&IID_ICoreWebView2Settings5, "ICoreWebView2Settings5"},
      {&IID_ICoreWebView2Settings6, "ICoreWebView2Settings6"},
      {&IID_ICoreWebView2Settings7, "ICoreWebView2Settings7"},
      {&IID_ICoreWebView2Settings8, "ICoreWebView2Settings8"},
      {&IID_ICoreWebView2Settings9, "ICoreWebView2Settings9"},
      {&IID_ICoreWebView2Controller2, "ICoreWebView2Controller2"},
      {&IID_ICoreWebView2Controller3, "ICoreWebView2Controller3"},
      {&IID_ICoreWebView2_2, "ICoreWebView2_2"},
      {&IID_ICoreWebView2Environment2, "ICoreWebView2Environment2"},
  };
  for (const auto& [id, name] : known) {
    if (IsEqualIID(iid, *id)) return name;
  }
  wchar_t text[64] = L"";
  StringFromGUID2(iid, text, 64);
  return narrow(text);
}

// A COM object of the stand-in: `Interface` and the interfaces it derives from (`iids`), with a
// reference count, used on the window's thread only.
template <class Interface>
class Object : public Interface {
 public:
  // `iids` holds pointers, not copies, so the ids must outlive the object; the SDK's global IID
  // constants do. IUnknown need not be listed, because QueryInterface accepts it by itself.
  Object(const char* name, std::vector<const IID*> iids) : name_(name), iids_(std::move(iids)) {}
  virtual ~Object() = default;
  // One pointer answers for every accepted id, because the listed interfaces form a single
  // inheritance chain ending in `Interface`. An id must therefore be listed only if `Interface`
  // really derives from it; a caller would otherwise call through the wrong method table.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    check_thread((name_ + ".QueryInterface").c_str());
    bool known = IsEqualIID(iid, IID_IUnknown);
    for (const IID* id : iids_) known = known || IsEqualIID(iid, *id);
    if (!known) {
      *out = nullptr;
      record(name_ + ".QueryInterface " + iid_name(iid) + " -> no");
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    check_thread((name_ + ".AddRef").c_str());
    return ++count_;
  }
  // The new count is copied into `left` first, because `count_` no longer exists once the object
  // has deleted itself. The virtual destructor makes the delete through this base run the derived
  // class's cleanup, such as releasing the Refs it holds.
  ULONG STDMETHODCALLTYPE Release() override {
    check_thread((name_ + ".Release").c_str());
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // A call of this object's that the stand-in does not model (see unexpected).
  HRESULT unmodelled(const char* method) { return unexpected((name_ + "." + method).c_str()); }

  // The prefix of this object's entries in the record, as in "Settings.QueryInterface ... -> no".
  const std::string name_;

 private:
  std::vector<const IID*> iids_;
  // A new object already counts its creator's reference. The result of `new` must therefore be
  // adopted by a Ref or handed to a caller as it is; an extra AddRef would keep the object alive
  // for good.
  ULONG count_ = 1;
};

// A method of an Object that the window is not expected to call; its parameters' types follow
// its name.
#define STANDIN_UNMODELLED(Method, ...) \
  HRESULT STDMETHODCALLTYPE Method(__VA_ARGS__) override { return unmodelled(#Method); }

// An event of an Object that the window is not expected to subscribe to: add_ and remove_.
#define STANDIN_UNMODELLED_EVENT(Event, Handler)                     \
  STANDIN_UNMODELLED(add_##Event, Handler*, EventRegistrationToken*) \
  STANDIN_UNMODELLED(remove_##Event, EventRegistrationToken)

// A reference the stand-in itself holds.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns, without adding one. This is the form for a
  // fresh `new`; a borrowed pointer goes through share instead, or its owner's reference would be
  // released here.
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  // The other object's reference is added before the own one is released. On self-assignment with
  // a count of 1, the count goes 1, 2, 1; the reverse order would reach 0 and delete the object
  // while it is being assigned.
  Ref& operator=(const Ref& other) {
    if (other.p_) other.p_->AddRef();
    if (p_) p_->Release();
    p_ = other.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  // For a borrowed pointer, such as a handler parameter or `this`: adds a reference and then
  // adopts it, so the count ends one higher and the lender's reference is untouched. Null gives an
  // empty Ref.
  static Ref share(T* p) {
    if (p) p->AddRef();
    return Ref(p);
  }
  // Lends the pointer without adding a reference. A getter that passes it out through COM has to
  // call AddRef itself.
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One counter serves the events of all views, so a token from one list can never match an entry in
// another. The first handler added gets 1.
INT64 next_token = 0;

// The handlers added for one event, raised in the order they were added.
template <class Handler>
class Handlers {
 public:
  // Refuses a null handler or a null token before anything changes. A handler added twice gets two
  // entries with different tokens, so it is called twice for each event and has to be removed
  // twice.
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++next_token;
    list_.emplace_back(token->value, Ref<Handler>::share(handler));
    return S_OK;
  }
  // A token that is not in the list removes nothing and still gives S_OK.
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  bool empty() const { return list_.empty(); }
  template <class... Args>
  void raise(Args... args) {
    // The copy also holds a reference to each handler. One removed during the raise stays alive
    // and is still called this time, while one added during the raise waits for the next event.
    const auto now = list_;  // a handler may add or remove handlers
    // The handlers' results are ignored, so a handler that fails does not keep the later ones from
    // being called. The calls are direct: when raise returns, the event arguments hold whatever
    // the handlers put in them.
    for (const auto& [token, handler] : now) handler->Invoke(args...);
  }

 private:
  std::vector<std::pair<INT64, Ref<Handler>>> list_;
};

// Any non-zero BOOL is written as "1", so callers passing different true values leave the same
// record.
std::string flag(BOOL value) { return value ? "1" : "0"; }

// Alpha comes first, then red, green and blue, two hex digits each: A=255, R=16, G=32, B=48 gives
// "#ff102030". That is 9 characters and a terminator, within the 16 of the buffer.
std::string colour_text(COREWEBVIEW2_COLOR colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", colour.A, colour.R, colour.G, colour.B);
  return text;
}

// A wildcard filter of AddWebResourceRequestedFilter: "*" matches any run of characters.
bool matches(const wchar_t* pattern, const wchar_t* text) {
  // The pattern has to cover the whole text, not just its beginning: once it is used up, the match
  // holds only if the text is used up too.
  if (*pattern == L'\0') return *text == L'\0';
  // The star either stands for nothing more (go on with the rest of the pattern) or takes one more
  // character and is tried again. For "a*c" and "abc", the star first tries "c" against "bc",
  // fails, takes the "b", and then "c" matches "c". The check of *text stops the second way at the
  // end of the text.
  if (*pattern == L'*') return matches(pattern + 1, text) || (*text && matches(pattern, text + 1));
  // The pattern's character is known not to be the terminator here, so a text that has ended fails
  // the comparison and the step past its end is never taken. Letters must agree in case.
  return *pattern == *text && matches(pattern + 1, text + 1);
}

// Writes `bytes` as the whole file at `path`, beside the record for the test to compare.
void keep(const std::wstring& path, std::string_view bytes) {
  // CREATE_ALWAYS empties a file left by an earlier run, so that a shorter body does not keep the
  // tail of a longer one.
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened is passed over, and the caller is not told.
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
}

// Turns each CRLF into " | " so that several headers fit on one line of the record: "A: 1\r\nB: 2"
// becomes "A: 1 | B: 2". The replacement contains no line break, so the search finds fewer each
// time and ends.
std::string one_line(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
  return text;
}

// ---------------------------------------------------------------- event arguments

class Request final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  // The request a handler sees is always a GET without a body; only its address varies.
  explicit Request(std::wstring uri)
      : Object("WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest}),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  STANDIN_UNMODELLED(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return co_text(L"GET", method); }
  STANDIN_UNMODELLED(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    // A request without a body is a success with a null stream, so a handler has to check the
    // pointer as well as the result.
    return S_OK;
  }
  STANDIN_UNMODELLED(put_Content, IStream*)
  STANDIN_UNMODELLED(get_Headers, ICoreWebView2HttpRequestHeaders**)

 private:
  std::wstring uri_;
};

// Environment::CreateWebResourceResponse makes these, a handler attaches one to its event
// arguments, and View::request then reads it through the plain accessors. The fields are set by
// the constructor and have no working setters.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  // Adds a reference to the stream, so the app may release its own as soon as the response is
  // made. A null stream is allowed and stands for an empty body.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : Object("WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse}),
        content_(Ref<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = content_.get();
    // Without a stream there is nothing to count, and the caller gets null with S_OK.
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  STANDIN_UNMODELLED(put_Content, IStream*)
  STANDIN_UNMODELLED(get_Headers, ICoreWebView2HttpResponseHeaders**)
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  STANDIN_UNMODELLED(put_StatusCode, int)
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return co_text(reason_, reason);
  }
  STANDIN_UNMODELLED(put_ReasonPhrase, LPCWSTR)

  int status() const { return status_; }
  const std::wstring& reason() const { return reason_; }
  const std::wstring& headers() const { return headers_; }
  // The whole body, read from the start of the stream.
  std::string body() const {
    std::string bytes;
    if (!content_) return bytes;
    LARGE_INTEGER start{};
    // The stream's position is shared with whoever wrote or read it before, and it may stand at
    // the end. Without this step such a stream would read as an empty body.
    content_->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[16384];
    ULONG got = 0;
    // Short reads are normal, and end of stream is recognised by zero bytes rather than by the
    // result, since S_FALSE also counts as success. A body of 40000 bytes may arrive as 16384,
    // 16384 and 7232, followed by a read of 0 that ends the loop.
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &got)) && got > 0)
      bytes.append(buffer, got);
    return bytes;
  }

 private:
  Ref<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

// Carries the answer back from the handlers: View::request raises the event with this object, a
// handler sets the response on it, and View::request reads it when the raise has returned. With
// several handlers the last put_Response counts.
class ResourceRequested final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceRequested(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : Object("WebResourceRequestedEventArgs", {&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(new Request(std::move(uri))),
        context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only the environment's responses are accepted (as the runtime does).
    response_ = Ref<Response>::share(dynamic_cast<Response*>(response));
    // The cast gives null both for a null argument and for an object that is not a Response. Null
    // is accepted and clears the response, while a foreign object gets E_INVALIDARG; in both cases
    // an earlier response is dropped.
    return response_ || !response ? S_OK : E_INVALIDARG;
  }
  STANDIN_UNMODELLED(GetDeferral, ICoreWebView2Deferral**)
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = context_;
    return S_OK;
  }
  // Borrowed: the pointer is good only while these arguments live and no further put_Response is
  // made.
  const Response* response() const { return response_.get(); }

 private:
  Ref<Request> request_;
  Ref<Response> response_;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

class MessageReceived final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageReceived(std::wstring source, std::wstring json)
      : Object("WebMessageReceivedEventArgs", {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return co_text(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return co_text(json_, json);
  }
  STANDIN_UNMODELLED(TryGetWebMessageAsString, LPWSTR*)

 private:
  std::wstring source_, json_;
};

// View::load raises one of these before anything of the navigation happens and looks at
// cancelled() after all handlers have run.
class NavigationStarting final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStarting(std::wstring uri, bool by_user, UINT64 id)
      : Object("NavigationStartingEventArgs", {&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        by_user_(by_user),
        id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = by_user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  STANDIN_UNMODELLED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel_;
    return S_OK;
  }
  // The last call counts: TRUE from one handler followed by FALSE from the next lets the
  // navigation go on. Each call is recorded, so the record shows both.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    record("NavigationStartingEventArgs.put_Cancel " + flag(value));
    cancel_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  BOOL by_user_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// The two ways a handler can take over a new window, put_Handled and put_NewWindow, are kept apart
// here and joined in opens_browser_window, which View::new_window asks after the raise.
class NewWindowRequested final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowRequested(std::wstring uri)
      : Object("NewWindowRequestedEventArgs", {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    record("NewWindowRequestedEventArgs.put_NewWindow");
    // Only the fact of the call is kept, not the view passed; get_NewWindow goes on answering
    // null.
    new_window_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
    *view = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    record("NewWindowRequestedEventArgs.put_Handled " + flag(value));
    handled_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  STANDIN_UNMODELLED(GetDeferral, ICoreWebView2Deferral**)
  STANDIN_UNMODELLED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
  // Unhandled and without a window of the app's, the runtime opens one of its own.
  bool opens_browser_window() const { return !handled_ && !new_window_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
  bool new_window_ = false;
};

class ProcessFailed final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Object("ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// `id` is the one the NavigationStarting arguments of the same load carried, so a handler can pair
// the two events. `error_page` is set for any status of the document's request other than 200.
class ContentLoading final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  ContentLoading(UINT64 id, bool error_page)
      : Object("ContentLoadingEventArgs", {&IID_ICoreWebView2ContentLoadingEventArgs}),
        id_(id),
        error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = error_page_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL error_page_;
};

// ---------------------------------------------------------------- settings

class Settings final : public Object<ICoreWebView2Settings9> {
 public:
  // All nine ids have to be listed, because QueryInterface goes by this list and not by the
  // inheritance of ICoreWebView2Settings9.
  Settings()
      : Object("Settings", {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                            &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                            &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                            &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                            &IID_ICoreWebView2Settings9}) {}

// Both methods use the setting's own name as the key. A setting reads as `initial` until its first
// put: IsStatusBarEnabled gives TRUE, and after a put of FALSE it gives FALSE. Only puts are
// recorded. The name is pasted into the record's text, so "Settings.put_IsStatusBarEnabled 0"
// needs no list of its own.
#define STANDIN_SETTING(Name, initial)                           \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {   \
    const auto found = values_.find(#Name);                      \
    *value = found == values_.end() ? (initial) : found->second; \
    return S_OK;                                                 \
  }                                                              \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {    \
    record("Settings.put_" #Name " " + flag(value));             \
    values_[#Name] = value;                                      \
    return S_OK;                                                 \
  }
  STANDIN_SETTING(IsScriptEnabled, TRUE)
  STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  STANDIN_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  STANDIN_SETTING(AreHostObjectsAllowed, TRUE)
  STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  STANDIN_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  STANDIN_SETTING(IsPasswordAutosaveEnabled, FALSE)
  STANDIN_SETTING(IsGeneralAutofillEnabled, TRUE)
  STANDIN_SETTING(IsPinchZoomEnabled, TRUE)
  STANDIN_SETTING(IsSwipeNavigationEnabled, TRUE)
  STANDIN_SETTING(IsReputationCheckingRequired, TRUE)
  STANDIN_SETTING(IsNonClientRegionSupportEnabled, FALSE)
#undef STANDIN_SETTING
  STANDIN_UNMODELLED(get_UserAgent, LPWSTR*)
  STANDIN_UNMODELLED(put_UserAgent, LPCWSTR)
  STANDIN_UNMODELLED(get_HiddenPdfToolbarItems, COREWEBVIEW2_PDF_TOOLBAR_ITEMS*)
  STANDIN_UNMODELLED(put_HiddenPdfToolbarItems, COREWEBVIEW2_PDF_TOOLBAR_ITEMS)

 private:
  // Holds only the settings that have been put; one missing here still has its initial value.
  std::map<std::string, BOOL> values_;
};

class Controller;
class View;

// What the test's orders act on: the newest controller and its view.
Ref<Controller> current_controller;

// A controller being made: its completion waits for the loop (or the test's order).
struct Creation {
  // This reference keeps the handler alive until complete_creation has called it, since the app
  // may release its own right after asking.
  Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
  HWND parent = nullptr;
  // Made as soon as the controller is asked for, so that it is destroyed with its parent even
  // while the creation is pending. view_window_procedure compares against it to tell that case
  // from the end of a finished view.
  HWND child = nullptr;
};
// At most one creation is pending: CreateCoreWebView2Controller turns down another while this is
// set, and complete_creation empties it.
std::optional<Creation> creation;
// Counts accepted requests for a controller, whether or not they succeed later. It decides which
// of the scenario's two results a request gets.
int controllers_made = 0;
int requests_made = 0;   // numbers the recorded requests (and their kept bodies) across views
int documents_made = 0;  // numbers the documents across views

void complete_creation(HRESULT result);

// The view's own window inside the launcher's, as the runtime adds one: it paints the view's
// background and, for a screenshot, what it shows.
LRESULT CALLBACK view_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

HWND make_view_window(HWND parent) {
  // The static initialiser registers the window class once, on the first call; registering the
  // same name again would fail. If it fails, creating the window fails too and the result is null.
  static const bool registered = [] {
    WNDCLASSW type{};
    type.lpfnWndProc = view_window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = L"MorvalaStandInView";
    return RegisterClassW(&type) != 0;
  }();
  (void)registered;
  // The window starts out covering the parent's whole client area. It is made without WS_VISIBLE,
  // so nothing shows until the Controller's constructor shows it.
  RECT client{};
  GetClientRect(parent, &client);
  return CreateWindowExW(0, L"MorvalaStandInView", L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                         client.right, client.bottom, parent, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

// ---------------------------------------------------------------- the view

class View final : public Object<ICoreWebView2> {
 public:
  View() : Object("WebView", {&IID_ICoreWebView2}), settings_(new Settings()) {}

  // Hands out the same Settings object each time, so a value put through one pointer is seen
  // through the next. The scenario's no_settings makes it fail with E_FAIL and a null pointer
  // instead.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!alive("get_Settings")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (scenario().no_settings) {
      *settings = nullptr;
      record("WebView.get_Settings -> " + hresult_text(E_FAIL));
      return E_FAIL;
    }
    record("WebView.get_Settings");
    *settings = settings_.get();
    (*settings)->AddRef();
    return S_OK;
  }
  // The address of the last document loaded, and empty before the first. A navigation that is
  // cancelled, or still under way, does not change it.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return co_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!alive("Navigate")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("WebView.Navigate " + narrow(uri));
    // The caller's string may be gone by the time the load runs, so its text is copied.
    std::wstring address = uri;
    // The queued work holds a reference to the view. The app can release the view before the load
    // runs, and `this` would then no longer be there.
    Ref<View> self = Ref<View>::share(this);
    // The load is put off, so Navigate returns before NavigationStarting is raised. Handlers added
    // straight after Navigate therefore still hear this navigation.
    later([self, address] { self->load(address, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (!alive("Reload")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("WebView.Reload");
    Ref<View> self = Ref<View>::share(this);
    // The address is read when the load runs, not when Reload is called, so a document that has
    // changed in between is the one loaded again.
    later([self] { self->load(self->uri_, false); });
    return S_OK;
  }

// Makes the add_ and remove_ methods of one event over its Handlers list. Adding fails once the
// view is closed, but removing still works, so an app that closes first and unsubscribes
// afterwards gets S_OK.
#define STANDIN_EVENT(Event, Handler, list)                                              \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) \
      override {                                                                         \
    if (!alive("add_" #Event)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);           \
    record("WebView.add_" #Event);                                                       \
    return list.add(handler, token);                                                     \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {      \
    record("WebView.remove_" #Event);                                                    \
    return list.remove(token);                                                           \
  }
  STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                navigation_starting_)
  STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
  STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
  STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message_received_)
  STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_)
  STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                resource_requested_)
#undef STANDIN_EVENT

  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!alive("AddWebResourceRequestedFilter")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("WebView.AddWebResourceRequestedFilter " + narrow(uri) +
           " context=" + std::to_string(context));
    // A filter added twice is kept twice, which changes nothing for matching; a request is raised
    // once however many filters take it.
    filters_.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record("WebView.RemoveWebResourceRequestedFilter " + narrow(uri));
    // Compares the pattern's text exactly, without its wildcards, together with the context. Every
    // equal entry goes, and removing a filter that was never added is also a success.
    std::erase_if(filters_, [&](const auto& f) { return f.first == uri && f.second == context; });
    return S_OK;
  }

  // The script runs in every document created after its completion has been delivered. Its text
  // is kept beside the record for the test to compare.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!alive("AddScriptToExecuteOnDocumentCreated"))
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Numbers start at 1 in each view and are taken at the call, so the kept file has its name
    // before the completion arrives.
    const int number = ++scripts_added_;
    const std::string text = narrow(script ? script : L"");
    keep(folder() + L"script-" + std::to_wstring(number) + L".js", text);
    record("WebView.AddScriptToExecuteOnDocumentCreated script-" + std::to_string(number) +
           ".js bytes=" + std::to_string(text.size()));
    Ref<View> self = Ref<View>::share(this);
    auto done =
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    later([self, done, number] {
      // Set before the handler is called, so that it already holds for whatever the handler
      // causes. If a document loads after script 1 is delivered but before script 2 is, the record
      // says bridge=script-1.js although two have been added.
      self->scripts_ready_ = number;
      record("script-" + std::to_string(number) + ".js added");
      // The handler is optional. The id passed to it is a temporary string that lasts only for the
      // call, so a handler that needs it later has to copy it.
      if (done) done->Invoke(S_OK, (L"script-" + std::to_wstring(number)).c_str());
    });
    return S_OK;
  }

  // The message goes into the record with the number of the document that would receive it, and no
  // further. Before the first document, or after the render process has ended, that reads "none",
  // and the call still succeeds.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!alive("PostWebMessageAsJson")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("WebView.PostWebMessageAsJson document=" +
           (page_alive_ ? std::to_string(document_) : std::string("none")) + " " + narrow(json));
    return S_OK;
  }

  // What the window does not use.
  STANDIN_UNMODELLED(NavigateToString, LPCWSTR)
  STANDIN_UNMODELLED_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  STANDIN_UNMODELLED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  STANDIN_UNMODELLED_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_UNMODELLED_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_UNMODELLED_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_UNMODELLED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  STANDIN_UNMODELLED_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  STANDIN_UNMODELLED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  STANDIN_UNMODELLED(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
  STANDIN_UNMODELLED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                     ICoreWebView2CapturePreviewCompletedHandler*)
  STANDIN_UNMODELLED(PostWebMessageAsString, LPCWSTR)
  STANDIN_UNMODELLED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                     ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  STANDIN_UNMODELLED(get_BrowserProcessId, UINT32*)
  STANDIN_UNMODELLED(get_CanGoBack, BOOL*)
  STANDIN_UNMODELLED(get_CanGoForward, BOOL*)
  STANDIN_UNMODELLED(GoBack)
  STANDIN_UNMODELLED(GoForward)
  STANDIN_UNMODELLED(GetDevToolsProtocolEventReceiver, LPCWSTR,
                     ICoreWebView2DevToolsProtocolEventReceiver**)
  STANDIN_UNMODELLED(Stop)
  STANDIN_UNMODELLED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  STANDIN_UNMODELLED(get_DocumentTitle, LPWSTR*)
  STANDIN_UNMODELLED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  STANDIN_UNMODELLED(RemoveHostObjectFromScript, LPCWSTR)
  STANDIN_UNMODELLED(OpenDevToolsWindow)
  STANDIN_UNMODELLED_EVENT(ContainsFullScreenElementChanged,
                           ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  STANDIN_UNMODELLED(get_ContainsFullScreenElement, BOOL*)
  STANDIN_UNMODELLED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // ---- what the runtime does on its own, and the test's orders

  // A navigation as the runtime carries it out: NavigationStarting (which may cancel it), the
  // document's own request through the resource handler, ContentLoading, then the new document,
  // with the scripts added so far.
  void load(const std::wstring& uri, bool by_user) {
    // A load put off by Navigate or Reload can come due after the view was closed; it then does
    // nothing and leaves no entry.
    if (closed_) return;
    // The id is used up even if the navigation is cancelled: with the second of three cancelled,
    // the documents come from navigations 1 and 3.
    const UINT64 id = ++navigations_;
    Ref<NavigationStarting> starting(new NavigationStarting(uri, by_user, id));
    navigation_starting_.raise(static_cast<ICoreWebView2*>(this), starting.get());
    // Returning here leaves the old document, its number and its address as they were, so messages
    // still go to it.
    if (starting->cancelled()) {
      record("navigation " + std::to_string(id) + " " + narrow(uri) + " cancelled");
      return;
    }
    // Called directly, so the handler has answered by the next line. An unanswered request gives
    // 0, which counts as an error page just as 404 does.
    const int status = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    Ref<ContentLoading> loading(new ContentLoading(id, status != 200));
    content_loading_.raise(static_cast<ICoreWebView2*>(this), loading.get());
    // The number changes only after the ContentLoading handlers have run. A message posted from
    // one of them is recorded against the previous document, or "none" if there was not yet any.
    document_ = ++documents_made;
    uri_ = uri;
    page_alive_ = true;
    record("document " + std::to_string(document_) + " " + narrow(uri) + " bridge=" +
           (scripts_ready_ > 0 ? "script-" + std::to_string(scripts_ready_) + ".js" : "none") +
           (status == 200 ? "" : " error-page"));
    repaint();
  }

  // A request for `uri` through the handlers (when a filter takes it); the response is recorded
  // and its body kept beside the record. Answers the status, or 0 when nothing answered.
  int request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // A filter takes the request if its context is ALL or the request's own and its pattern
    // matches. A filter on "*" for documents alone takes the request of a load, but not that of a
    // "request" order, which comes with the context OTHER.
    bool filtered = false;
    for (const auto& [pattern, kind] : filters_) {
      filtered = filtered || ((kind == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || kind == context) &&
                              matches(pattern.c_str(), uri.c_str()));
    }
    if (!filtered) {
      // No handler is called, and no number is used up: requests_made counts only those that went
      // through the event.
      record("request " + narrow(uri) + " not filtered");
      return 0;
    }
    Ref<ResourceRequested> args(new ResourceRequested(uri, context));
    resource_requested_.raise(static_cast<ICoreWebView2*>(this), args.get());
    // Borrowed from `args`, which lives to the end of this method.
    const Response* response = args->response();
    // Counted before the answer is looked at, so an unanswered request also takes a number. If
    // request 2 has no response, the kept bodies are 1.bin and 3.bin.
    const int number = ++requests_made;
    if (!response) {
      record("request " + std::to_string(number) + " " + narrow(uri) + " -> no response");
      return 0;
    }
    const std::string body = response->body();
    // The directory usually exists after the first request, and the failure this gives then does
    // not matter.
    CreateDirectoryW((folder() + L"bodies").c_str(), nullptr);
    keep(folder() + L"bodies\\" + std::to_wstring(number) + L".bin", body);
    record("request " + std::to_string(number) + " " + narrow(uri) +
           " -> status=" + std::to_string(response->status()) +
           " reason=" + narrow(response->reason()) + " bytes=" + std::to_string(body.size()) +
           " headers=" + one_line(narrow(response->headers())));
    return response->status();
  }

  void message(const std::wstring& source, const std::wstring& json) {
    // Only a live document can post, so without one the order is noted in the record and no
    // handler is called.
    if (closed_ || !page_alive_) {
      record("message not sent: no document");
      return;
    }
    Ref<MessageReceived> args(new MessageReceived(source, json));
    message_received_.raise(static_cast<ICoreWebView2*>(this), args.get());
  }

  void new_window(const std::wstring& uri) {
    Ref<NewWindowRequested> args(new NewWindowRequested(uri));
    new_window_.raise(static_cast<ICoreWebView2*>(this), args.get());
    // Written after the raise, because the outcome depends on what the handlers did with the
    // arguments.
    record("new window " + narrow(uri) +
           (args->opens_browser_window() ? " opens a window of the runtime's" : " not opened"));
  }

  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Cleared before the handlers are told, so a message one of them posts is recorded for "none"
    // and not for the dead document. A GPU failure leaves the document alive; the end of the
    // browser process has closed the whole view before this is called.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) page_alive_ = false;
    Ref<ProcessFailed> args(new ProcessFailed(kind));
    process_failed_.raise(static_cast<ICoreWebView2*>(this), args.get());
    if (process_failed_.empty()) record("process failure heard by no handler");
  }

  // Only sets the flags; the handlers stay in their lists, so process_failed can still reach them
  // when the browser process has ended.
  void close() {
    closed_ = true;
    page_alive_ = false;
  }
  void set_window(HWND window) { window_ = window; }
  const std::wstring& uri() const { return uri_; }

 private:
  // The guard of the calls that need an open view. A late call is recorded under its method's
  // name, so a test can see it, and the method then returns ERROR_INVALID_STATE as an HRESULT.
  bool alive(const char* method) {
    if (!closed_) return true;
    record(std::string("WebView.") + method + " after close");
    return false;
  }
  // Asks for a repaint because the text painted in the window contains the address of the
  // document.
  void repaint() {
    if (window_) InvalidateRect(window_, nullptr, TRUE);
  }

  Ref<Settings> settings_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_received_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  // The number of scripts asked for, and the number of the last one whose completion was
  // delivered. The second runs behind the first while a completion is waiting.
  int scripts_added_ = 0, scripts_ready_ = 0;
  UINT64 navigations_ = 0;
  int document_ = 0;
  // False before the first document, after the render process has ended and after close. It
  // decides whether the page can post and where posted messages go.
  bool page_alive_ = false;
  bool closed_ = false;
  std::wstring uri_;
  HWND window_ = nullptr;
};

// ---------------------------------------------------------------- the controller

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  Controller(HWND parent, HWND window)
      : Object("Controller", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}),
        parent_(parent),
        window_(window),
        view_(new View()) {
    // Lets view_window_procedure find the controller. The pointer holds no reference, so it must
    // be cleared before the controller goes, as shut does.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    view_->set_window(window_);
    // The window was made to cover the parent's client area, so the first bounds are that area
    // until put_Bounds changes them.
    GetClientRect(window_, &bounds_);
    // Shows the window without activating it, so a finished creation does not take the focus away.
    ShowWindow(window_, SW_SHOWNA);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!alive("put_IsVisible")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("Controller.put_IsVisible " + flag(visible));
    visible_ = visible;
    ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!alive("put_Bounds")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("Controller.put_Bounds " + std::to_string(bounds.left) + "," +
           std::to_string(bounds.top) + "," + std::to_string(bounds.right) + "," +
           std::to_string(bounds.bottom));
    bounds_ = bounds;
    // The rectangle gives edges in the parent's client coordinates, while MoveWindow wants a size:
    // 10,20,810,620 becomes a window of 800 by 600 at 10,20.
    MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = 1.0;
    return S_OK;
  }
  // The factor is recorded but not kept; get_ZoomFactor goes on answering 1.0.
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    record("Controller.put_ZoomFactor " + std::to_string(zoom));
    return S_OK;
  }
  STANDIN_UNMODELLED_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  STANDIN_UNMODELLED(SetBoundsAndZoomFactor, RECT, double)
  // Focus goes into the view's window (the page within it).
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (!alive("MoveFocus")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The reason is only recorded; each reason moves the focus to the same window.
    record("Controller.MoveFocus " + std::to_string(reason));
    SetFocus(window_);
    return S_OK;
  }
  STANDIN_UNMODELLED_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  STANDIN_UNMODELLED_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  STANDIN_UNMODELLED_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  STANDIN_UNMODELLED_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }
  STANDIN_UNMODELLED(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (!alive("NotifyParentWindowPositionChanged")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  // Each call is recorded, even a repeated one, but only the first has an effect because shut does
  // nothing once closed.
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Controller.Close");
    shut();
    return S_OK;
  }
  // The scenario's no_view gives a controller that was made successfully but whose view cannot be
  // had. Otherwise the same view is handed out at each call, with a reference for the caller.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (!alive("get_CoreWebView2")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (scenario().no_view) {
      *view = nullptr;
      record("Controller.get_CoreWebView2 -> " + hresult_text(E_FAIL));
      return E_FAIL;
    }
    record("Controller.get_CoreWebView2");
    *view = view_.get();
    (*view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
    *colour = colour_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    if (!alive("put_DefaultBackgroundColor")) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record("Controller.put_DefaultBackgroundColor " + colour_text(colour));
    colour_ = colour;
    // The colour is only used while painting, so the window has to be painted again for it to
    // show.
    InvalidateRect(window_, nullptr, TRUE);
    return S_OK;
  }

  // The controller is closed: by Close, or because its browser process ended, or because the
  // launcher's window went away. Its window goes; the view's calls fail from now on.
  void shut() {
    if (closed_) return;
    // Set before anything is torn down, because DestroyWindow sends WM_DESTROY within the call and
    // anything that leads back here must find the controller already closed.
    closed_ = true;
    view_->close();
    if (window_ && IsWindow(window_)) {
      // Detaches the controller first, so that the WM_DESTROY sent by the next line finds none and
      // does not record the window as destroyed with its parent.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      DestroyWindow(window_);
    }
    window_ = nullptr;
  }
  View* view() const { return view_.get(); }
  HWND parent() const { return parent_; }
  void paint(HDC dc, const RECT& area) const {
    // The alpha value is left out, since a GDI brush has none; a transparent colour is painted as
    // its solid red, green and blue.
    HBRUSH brush = CreateSolidBrush(RGB(colour_.R, colour_.G, colour_.B));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x9a, 0xa4, 0xb8));
    // A stock font belongs to the system and must not be deleted, unlike the brush above.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT text = area;
    text.left += 16;
    text.top += 12;
    const std::wstring shown =
        L"Stand-in WebView2 runtime: " + (view_->uri().empty() ? L"(no document)" : view_->uri());
    DrawTextW(dc, shown.c_str(), -1, &text, DT_LEFT | DT_TOP | DT_SINGLELINE);
  }

 private:
  bool alive(const char* method) {
    if (!closed_) return true;
    record(std::string("Controller.") + method + " after close");
    return false;
  }

  HWND parent_;
  HWND window_;
  Ref<View> view_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  COREWEBVIEW2_COLOR colour_{255, 255, 255, 255};  // the runtime's white
  bool closed_ = false;
};

LRESULT CALLBACK view_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null while the creation is pending and again after shut; each use below has to allow for that.
  auto* controller = reinterpret_cast<Controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background as erased, since WM_PAINT fills the whole area anyway. Erasing here
      // as well could make the window flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // BeginPaint and EndPaint run even without a controller: they mark the area as painted, and
      // Windows would otherwise keep sending WM_PAINT.
      HDC dc = BeginPaint(window, &paint);
      RECT area{};
      GetClientRect(window, &area);
      if (controller) controller->paint(dc, area);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      // The launcher's window is going: a controller still being made fails with E_ABORT before
      // DestroyWindow returns, as the SDK documents; a made one is closed.
      if (creation && creation->child == window) {
        complete_creation(E_ABORT);
      } else if (controller) {
        // Detached before shut, which may itself call DestroyWindow, so that a second WM_DESTROY
        // would find no controller and do nothing.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        record("view window destroyed with its parent");
        controller->shut();
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void complete_creation(HRESULT result) {
  // A completion put off earlier can come due after the window's end has already failed the
  // creation with E_ABORT. It finds nothing pending, so the handler is called only once.
  if (!creation) return;
  Creation made = std::move(*creation);
  // Emptied before the handler is called, so that the handler may ask for another controller at
  // once; it would otherwise be turned down as a second one. `made` keeps its own reference to the
  // handler.
  creation.reset();
  Ref<Controller> controller;
  if (SUCCEEDED(result) && IsWindow(made.child)) {
    controller = Ref<Controller>(new Controller(made.parent, made.child));
    // The orders now act on this controller. The reference held here also keeps it alive after the
    // app has let go of its own, until a newer controller takes its place.
    current_controller = controller;
  } else if (IsWindow(made.child) && result != E_ABORT) {
    // A failed creation leaves no window behind. With E_ABORT that is not needed, as the window is
    // then already being destroyed and this call comes from within its WM_DESTROY.
    DestroyWindow(made.child);
  }
  record("controller completes " + hresult_text(result));
  // The controller is null on failure. On success it is only lent for the call, so a handler that
  // wants to keep it has to add a reference.
  made.handler->Invoke(result, controller.get());
}

// ---------------------------------------------------------------- the environment

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  Environment() : Object("Environment", {&IID_ICoreWebView2Environment}) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    DWORD process = 0;
    const DWORD owner = GetWindowThreadProcessId(parent, &process);
    // Recorded before any check, so a refused request shows up as well. The thread is compared
    // because a window has to be used from the thread that made it.
    record("Environment.CreateCoreWebView2Controller parent-class=" + class_of(parent) +
           (owner == GetCurrentThreadId() ? " parent-thread=this" : " parent-thread=another"));
    if (!handler || !IsWindow(parent)) return E_INVALIDARG;
    // A failure at the call itself: the handler is never called and the request is not counted, so
    // the next one accepted is still the first.
    if (FAILED(scenario().controller_returns)) return scenario().controller_returns;
    if (creation) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The first accepted request takes controller_completes_first and later ones
    // controller_completes. With a failure in the first and S_OK in the second, a test sees an
    // app's retry succeed.
    const HRESULT result = controllers_made++ == 0 ? scenario().controller_completes_first
                                                   : scenario().controller_completes;
    creation = Creation{
        .handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler),
        .parent = parent,
        .child = make_view_window(parent)};
    // Completes after this call has returned, so the app never gets its handler called from inside
    // its own request. When held, the creation stays pending until the order complete-controller
    // or until the window goes.
    if (!scenario().hold_controller) later([result] { complete_creation(result); });
    return S_OK;
  }
  // The new response's first reference goes to the caller. A null reason or null headers are
  // stored as empty text, and the status is taken as given.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return co_text(scenario().version, version);
  }
  STANDIN_UNMODELLED_EVENT(NewBrowserVersionAvailable,
                           ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  static std::string class_of(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return narrow(name);
  }
};

#undef STANDIN_UNMODELLED_EVENT
#undef STANDIN_UNMODELLED

// The window the view lives in sees a change of scale: the message Windows sends with the size it
// suggests (the same logical size at the new scale, the same top-left corner).
void change_scale(HWND parent, UINT dpi) {
  // GetDpiForWindow gives 0 when it fails. 96, the scale of 100 percent, then stands in, so the
  // sizes below are not divided by zero.
  const UINT old_dpi = GetDpiForWindow(parent) ? GetDpiForWindow(parent) : 96;
  RECT frame{};
  GetWindowRect(parent, &frame);
  // Width and height grow by the ratio of the scales: a window of 800 by 600 at 96 gets 1200 by
  // 900 suggested for 144. MulDiv rounds to the nearest pixel and multiplies in 64 bits, so large
  // sizes do not overflow.
  RECT suggested{frame.left, frame.top,
                 frame.left + MulDiv(frame.right - frame.left, static_cast<int>(dpi),
                                     static_cast<int>(old_dpi)),
                 frame.top + MulDiv(frame.bottom - frame.top, static_cast<int>(dpi),
                                    static_cast<int>(old_dpi))};
  record("scale " + std::to_string(dpi) + " suggests " +
         std::to_string(suggested.right - suggested.left) + "x" +
         std::to_string(suggested.bottom - suggested.top));
  // Sent rather than posted, because `suggested` lives on this stack and has to last until the
  // window has handled the message. Both halves of wParam carry the scale, one for each axis.
  SendMessageW(parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  // Measured again because the window decides for itself whether to take the suggested size; the
  // record then holds both.
  GetWindowRect(parent, &frame);
  record("window after the scale change " + std::to_string(frame.right - frame.left) + "x" +
         std::to_string(frame.bottom - frame.top));
}

}  // namespace

// The caller owns the one reference the new environment starts with.
ICoreWebView2Environment* make_environment() { return new Environment(); }

// Orders, one per line:
//   message <source> <json>   the page posts <json> (as WebView2 hands it over) from <source>
//   navigate <uri>            the page navigates to <uri>
//   new-window <uri>          the page opens a window on <uri>
//   reload                    the page loads itself again
//   request <uri>             the page asks for <uri> (a script, a style sheet, an image)
//   process <browser|render|gpu>   that runtime process ends
//   complete-controller       a held controller creation completes
//   scale <dpi>               the window moves to a screen of that scale
//   mark <text>               <text> goes into the record
void obey(const std::string& order) {
  // Only the first space separates the verb, so the rest keeps its own spaces. An order of a
  // single word, such as "reload", has an empty rest.
  const std::size_t space = order.find(' ');
  const std::string verb = order.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : order.substr(space + 1);
  // Shutting a controller does not clear current_controller, so an order given after a close still
  // reaches the closed view, and its methods decide what happens.
  View* view = current_controller ? current_controller->view() : nullptr;
  if (verb == "mark") {
    record("mark " + rest);
  } else if (verb == "complete-controller") {
    // A held creation ends with controller_completes even if it is the first one. With nothing
    // pending the order has no effect.
    complete_creation(scenario().controller_completes);
  } else if (verb == "scale") {
    // The rest has to start with a number, since std::stoul throws otherwise. The scale changes
    // for the launcher's window, not for the view's own.
    if (current_controller) change_scale(current_controller->parent(), std::stoul(rest));
  } else if (!view) {
    // Checked before the verbs below, so before the first controller even an unknown verb is
    // recorded this way and not as unexpected.
    record("order without a view: " + order);
  } else if (verb == "message") {
    // The source ends at the first space, and the JSON may contain more: in `message app {"a": 1}`
    // the source is "app" and the JSON is `{"a": 1}`.
    const std::size_t split = rest.find(' ');
    view->message(widen(rest.substr(0, split)), widen(rest.substr(split + 1)));
  } else if (verb == "navigate") {
    // Runs at once and as started by the user, unlike the app's Navigate, which is put off and
    // marked as not the user's.
    view->load(widen(rest), true);
  } else if (verb == "new-window") {
    view->new_window(widen(rest));
  } else if (verb == "reload") {
    view->load(view->uri(), false);
  } else if (verb == "request") {
    view->request(widen(rest), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
  } else if (verb == "process") {
    record("process " + rest + " ends");
    if (rest == "browser") {
      // Keeps the controller and its view alive to the end of this branch. A handler told of the
      // failure may have a new controller made, which would replace current_controller and could
      // release this one while `view` is still in use.
      Ref<Controller> gone = current_controller;
      // Closed before the handlers hear of it, so the calls they make on the old controller or
      // view fail as they do after Close.
      gone->shut();
      view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    } else if (rest == "render") {
      view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    } else {
      // Any word other than "browser" and "render" ends up here and is reported as the GPU
      // process.
      view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
    }
  } else {
    record("UNEXPECTED order " + order);
  }
}

}  // namespace standin
