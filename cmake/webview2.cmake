# The WebView2 window shell (src/shell/window_shell_win.cpp) and the launcher players run,
# `morvala.exe`. Compiled against the WebView2 SDK (NuGet package Microsoft.Web.WebView2):
# MORVALA_WEBVIEW2_SDK names its folder (the one holding build/native); when it is not given,
# scripts/webview2-sdk.sh restores the pinned version into the per-user cache (once; later runs
# return at once) and names the folder. Included from src/shell/CMakeLists.txt.
#
# The SDK's loader is used as its DLL, WebView2Loader.dll, shipped beside the executable and
# loaded at run time by its full path: MinGW cannot link the SDK's static loader (an MSVC
# library), and loading it ourselves lets a missing or damaged DLL end in the launcher's own
# message instead of the system's "DLL not found" dialog.

if(NOT MORVALA_WEBVIEW2_SDK AND DEFINED ENV{MORVALA_WEBVIEW2_SDK})
  set(MORVALA_WEBVIEW2_SDK "$ENV{MORVALA_WEBVIEW2_SDK}")
endif()
if(NOT MORVALA_WEBVIEW2_SDK)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/webview2-sdk.sh
                  OUTPUT_VARIABLE restored ERROR_VARIABLE restore_errors
                  RESULT_VARIABLE restore_result OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT restore_result EQUAL 0)
    message(FATAL_ERROR "${restore_errors}The Windows build needs the WebView2 SDK: run "
                        "'bash scripts/webview2-sdk.sh', or give MORVALA_WEBVIEW2_SDK.")
  endif()
  string(REGEX REPLACE ".*\n" "" restored "${restored}")
  set(MORVALA_WEBVIEW2_SDK "${restored}" CACHE PATH "The WebView2 SDK folder (holding build/native)")
endif()

set(webview2_native "${MORVALA_WEBVIEW2_SDK}/build/native")
foreach(part include/WebView2.h include/WebView2EnvironmentOptions.h x64/WebView2Loader.dll)
  if(NOT EXISTS "${webview2_native}/${part}")
    message(FATAL_ERROR "The WebView2 SDK at ${MORVALA_WEBVIEW2_SDK} lacks build/native/${part}: "
                        "run 'bash scripts/webview2-sdk.sh' to restore it (delete "
                        "~/.cache/morvala/webview2-sdk first if it is damaged), or give "
                        "MORVALA_WEBVIEW2_SDK another SDK folder.")
  endif()
endforeach()
set(MORVALA_WEBVIEW2_LOADER "${webview2_native}/x64/WebView2Loader.dll" CACHE INTERNAL "")
# The header's folder, for the stand-in runtime of the window's tests (tests/webview2).
set(MORVALA_WEBVIEW2_INCLUDE "${webview2_native}/include" CACHE INTERNAL "")

# The SDK's header names "EventToken.h"; mingw-w64 ships it as eventtoken.h, and this build runs
# on a file system that tells the two apart.
set(webview2_shims ${CMAKE_CURRENT_BINARY_DIR}/webview2-shims)
file(WRITE ${webview2_shims}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")
set(MORVALA_WEBVIEW2_SHIMS "${webview2_shims}" CACHE INTERNAL "")

morvala_embed_file(${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp kBridgeScript
                   ${CMAKE_CURRENT_SOURCE_DIR}/bridge_webview2.js)
morvala_embed_file(${CMAKE_CURRENT_BINARY_DIR}/missing_runtime.cpp kMissingRuntimeMessage
                   ${CMAKE_CURRENT_SOURCE_DIR}/missing_runtime.txt)

add_library(morvala_window_shell window_shell_win.cpp webview2_loader_win.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/missing_runtime.cpp)
target_include_directories(morvala_window_shell SYSTEM PRIVATE "${webview2_native}/include"
                                                              ${webview2_shims})
# MORVALA_PAGE_SURFACE (the page's --surface-0) comes from src/shell/CMakeLists.txt.
target_compile_definitions(morvala_window_shell PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                           NOMINMAX MORVALA_PAGE_SURFACE=${MORVALA_PAGE_SURFACE})
target_link_libraries(morvala_window_shell
  PUBLIC morvala_bridge
  PRIVATE morvala_browser morvala_page morvala_system shlwapi shell32 user32 gdi32 ole32 oleaut32
          uuid)

# The launcher's icon and version record.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/morvala.rc.in ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc @ONLY)

# The launcher players run: a GUI process (no console) carrying its icon and version record.
set(MORVALA_WINDOW_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc)
set(MORVALA_WINDOW_LINK_OPTIONS -mwindows)
