// A stand-in for the WebView2 SDK's WebView2.h holding only what the launcher's Windows window
// uses, with the signatures the SDK documents, so that window_shell_win.cpp is compiled by every
// Windows build even where the SDK (in neither Debian nor npm) is missing. It is for compiling
// only: nothing here is defined, and nothing built against it is linked or run.
//
// The interfaces the window implements itself (the handlers, the environment options and the
// scheme registration) are declared whole, so a missing or misspelt override fails the build.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <eventtoken.h>
// clang-format on

typedef enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
  // Passed to AddWebResourceRequestedFilter, this matches requests of every kind (documents,
  // scripts, images, fetches), which leaves the URI pattern as the only thing that narrows the
  // filter.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
} COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// The handlers name these types before their bodies appear, while ICoreWebView2 in turn names the
// handlers. Declaring them first breaks that cycle, and is enough because the handlers only hold
// pointers to them.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// Each of the last two arguments is a whole parameter, type and name together, so the macro fits
// callbacks with exactly two parameters. Token pasting derives the interface id:
// ICoreWebView2NewWindowRequestedEventHandler also declares
// IID_ICoreWebView2NewWindowRequestedEventHandler, which a QueryInterface implementation can
// compare against. Invoke is pure, so an implementing class must supply it along with the three
// IUnknown methods.
#define MORVALA_STAND_IN_HANDLER(name, first, second)                   \
  struct name : public IUnknown {                                       \
    virtual HRESULT STDMETHODCALLTYPE Invoke(first, second) = 0;        \
  };                                                                    \
  EXTERN_C const IID IID_##name;

// Changed settings apply from the next top-level navigation, so they belong before the first
// Navigate call.
struct ICoreWebView2Settings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
};

struct ICoreWebView2WebResourceRequest : public IUnknown {
  // As with the other LPWSTR getters, the callee allocates the string and the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  // If the handler sets no response, the request carries on as it would have without the event.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  // Gives the URI of the document that posted the message, which lets the host tell its own page
  // from another one.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // The result is JSON text, so a page that posts the string hi yields "hi" with the quotes
  // included.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The decision must be made before Invoke returns, because these arguments offer no deferral.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  // Setting TRUE tells WebView2 that the host dealt with the request, so it opens no popup window
  // of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Has no methods of its own here: CreateWebResourceResponse makes the object, put_Response takes
// it, and IUnknown handles its lifetime.
struct ICoreWebView2WebResourceResponse : public IUnknown {};

// Event handlers receive the sender and its arguments. The completed handlers below receive an
// HRESULT first, which must be checked before the second argument is used.
MORVALA_STAND_IN_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2* sender,
                         ICoreWebView2WebResourceRequestedEventArgs* args)
MORVALA_STAND_IN_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2* sender,
                         ICoreWebView2WebMessageReceivedEventArgs* args)
MORVALA_STAND_IN_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2* sender,
                         ICoreWebView2NavigationStartingEventArgs* args)
MORVALA_STAND_IN_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2* sender,
                         ICoreWebView2NewWindowRequestedEventArgs* args)
MORVALA_STAND_IN_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                         HRESULT errorCode, LPCWSTR id)
MORVALA_STAND_IN_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                         HRESULT errorCode, ICoreWebView2Controller* result)
MORVALA_STAND_IN_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                         HRESULT errorCode, ICoreWebView2Environment* result)

struct ICoreWebView2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  // Registration is asynchronous, and the script runs only in documents created after it.
  // Navigating before the handler reports completion can therefore load a page without the script.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  // The text must be valid JSON. The page receives the parsed value, not the string.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  // WebResourceRequested is raised only for requests that match a filter, so adding the handler
  // alone has no effect. The URI may contain * and ? wildcards.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR const uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT const resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
};

struct ICoreWebView2Controller : public IUnknown {
  // The rectangle is in the parent window's client coordinates. The view doesn't follow the
  // parent's size, so this has to be called again after each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2Environment : public IUnknown {
  // The HRESULT only tells whether creation started; the controller itself arrives later through
  // the handler.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The headers form one string with a line break between entries, not an array.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;
};

// The host implements this interface and the runtime calls it, so the getters must return strings
// from CoTaskMemAlloc that the caller can free.
struct ICoreWebView2CustomSchemeRegistration : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
  // The array and each string in it are separate allocations, all owned by the caller.
  virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount,
                                                      LPWSTR** allowedOrigins) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount,
                                                      LPCWSTR* allowedOrigins) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) = 0;
};
EXTERN_C const IID IID_ICoreWebView2CustomSchemeRegistration;

struct ICoreWebView2EnvironmentOptions : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
EXTERN_C const IID IID_ICoreWebView2EnvironmentOptions;

// Derives from IUnknown rather than ICoreWebView2EnvironmentOptions, so an object offering both
// inherits two separate bases, and its QueryInterface must cast to the one that was asked for.
struct ICoreWebView2EnvironmentOptions4 : public IUnknown {
  // The caller releases each returned registration and frees the array, so an implementation must
  // AddRef every pointer it hands out.
  virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;
};
EXTERN_C const IID IID_ICoreWebView2EnvironmentOptions4;

// Starts an asynchronous chain: the handler receives the environment, which creates the
// controller, which gives access to ICoreWebView2. The callbacks arrive on the calling thread, so
// it must keep pumping messages.
STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

#undef MORVALA_STAND_IN_HANDLER
