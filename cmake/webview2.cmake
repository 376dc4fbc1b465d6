# The WebView2 window shell (src/shell/window_shell_win.cpp). With the WebView2 SDK unpacked at
# MORVALA_WEBVIEW2_SDK (the folder holding build/native/include) it is the launcher's window. The
# SDK is not a Debian or npm package, so without it a test build compiles the same source against
# a stand-in of the SDK's header (tests/window/webview2), linking nothing: the window's code is
# compiled by every Windows build all the same. Included from src/shell/CMakeLists.txt.

morvala_embed_file(${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp kBridgeScript
                   ${CMAKE_CURRENT_SOURCE_DIR}/bridge_webview2.js)

# The window's sources on `target`, compiled against the WebView2 header in `include_dir`.
function(morvala_webview2_window target include_dir)
  target_sources(${target} PRIVATE window_shell_win.cpp
                                   ${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp)
  target_include_directories(${target} PRIVATE "${include_dir}")
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(${target} PUBLIC morvala_bridge
                        PRIVATE morvala_browser morvala_page morvala_system)
endfunction()

# The launcher's icon and version record.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/morvala.rc.in ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc @ONLY)

if(NOT MORVALA_WEBVIEW2_SDK)
  add_library(morvala_window_shell_check OBJECT ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc)
  morvala_webview2_window(morvala_window_shell_check ${PROJECT_SOURCE_DIR}/tests/window/webview2)
  return()
endif()

set(webview2_native "${MORVALA_WEBVIEW2_SDK}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h")
  message(FATAL_ERROR "MORVALA_WEBVIEW2_SDK does not hold build/native/include/WebView2.h")
endif()

add_library(morvala_window_shell)
morvala_webview2_window(morvala_window_shell "${webview2_native}/include")
# The loader linked in statically when the SDK's static library is there, else its DLL goes
# beside the launcher (and into the installer).
if(EXISTS "${webview2_native}/x64/WebView2LoaderStatic.lib")
  set(webview2_loader "${webview2_native}/x64/WebView2LoaderStatic.lib")
else()
  set(webview2_loader "${webview2_native}/x64/WebView2Loader.dll.lib")
  set(MORVALA_WEBVIEW2_LOADER "${webview2_native}/x64/WebView2Loader.dll" CACHE INTERNAL "")
endif()
target_link_libraries(morvala_window_shell
  PRIVATE "${webview2_loader}" shlwapi user32 ole32 oleaut32 uuid version)

# The launcher players run: a GUI process (no console) carrying its icon and version record.
set(MORVALA_WINDOW_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc)
set(MORVALA_WINDOW_LINK_OPTIONS -mwindows)
