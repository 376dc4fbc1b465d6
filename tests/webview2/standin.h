#pragma once
// A stand-in for the WebView2 runtime at the loader's seam, for the window's tests under Wine
// (which has no runtime). Built as WebView2Loader.dll against the SDK's own WebView2.h, it exports
// what the launcher calls and implements the interfaces its window uses, with no engine behind
// them: it plays the scenario named by MORVALA_WEBVIEW2_SCENARIO and writes one line per call it
// receives (the calling thread, the method, the arguments that matter) to calls.log beside
// itself. Like the real runtime it answers and raises its events from the window thread's message
// loop (a message-only window's timer), never from a thread of its own.
//
// The test drives what a page would do by appending orders to orders.txt beside the DLL (read on
// every tick): a message from the page, a navigation, a request for a file, a process ending.
//
// Everything runs on the thread that first called the DLL ("ui" in the record); a call from any
// other thread is recorded with that thread's id, and a call the stand-in does not model is
// recorded as UNEXPECTED: the test fails on either.
// clang-format off
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include <functional>
#include <string>
#include <string_view>

#include "platform/windows_text.h"

namespace standin {

// Appends "<thread> <text>" to the record.
void record(const std::string& text);

// Records the call as one the stand-in does not model, and answers E_NOTIMPL.
HRESULT unexpected(const char* method);

// Checks the calling thread; records a call from a foreign one (for AddRef and Release, which
// are not recorded otherwise).
void check_thread(const char* method);

using morvala::windows::narrow;
using morvala::windows::widen;
std::string hresult_text(HRESULT result);

// A copy of `text` the caller frees with CoTaskMemFree.
HRESULT co_text(std::wstring_view text, LPWSTR* out);

// Runs `action` from the window thread's message loop, after the current call has returned.
void later(std::function<void()> action);

// The folder of the stand-in DLL (where the record, the orders and the dumps live), with a
// trailing backslash.
const std::wstring& folder();

// How the runtime behaves in this run, from MORVALA_WEBVIEW2_SCENARIO.
struct Scenario {
  std::wstring version = L"130.0.2849.68";    // empty: no runtime installed
  DWORD version_delay_ms = 0;                 // the version query blocks that long
  HRESULT environment_returns = S_OK;         // CreateCoreWebView2EnvironmentWithOptions's result
  HRESULT environment_completes = S_OK;       // the environment's completion, every time
  HRESULT controller_returns = S_OK;          // CreateCoreWebView2Controller's result
  HRESULT controller_completes_first = S_OK;  // the first controller's completion
  HRESULT controller_completes = S_OK;        // every later one
  bool hold_controller = false;  // the controller completes only on the order "complete-controller"
  bool no_view = false;          // get_CoreWebView2 fails
  bool no_settings = false;      // get_Settings fails
};
const Scenario& scenario();

// The environment object the loader's export hands out (standin_runtime.cpp).
ICoreWebView2Environment* make_environment();

// Carries out one order line from the test (standin_runtime.cpp).
void obey(const std::string& order);

}  // namespace standin
