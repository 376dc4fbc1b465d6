# The WebView2 window shell (src/shell/window_shell_win.cpp), for a Windows build with the
# WebView2 SDK unpacked at MORVALA_WEBVIEW2_SDK (the folder holding build/native/include). The
# SDK is not a Debian or npm package, so this part is built only where someone provides it.
# Included from src/shell/CMakeLists.txt.
set(webview2_native "${MORVALA_WEBVIEW2_SDK}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h")
  message(FATAL_ERROR "MORVALA_WEBVIEW2_SDK does not hold build/native/include/WebView2.h")
endif()

morvala_embed_file(${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp kBridgeScript
                   ${CMAKE_CURRENT_SOURCE_DIR}/bridge_webview2.js)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/morvala.rc.in ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc @ONLY)

add_library(morvala_window_shell
  window_shell_win.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/bridge_script_webview2.cpp)
target_include_directories(morvala_window_shell PRIVATE "${webview2_native}/include")
target_compile_definitions(morvala_window_shell PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# The loader linked in statically when the SDK's static library is there, else its DLL goes
# beside the launcher (and into the installer).
if(EXISTS "${webview2_native}/x64/WebView2LoaderStatic.lib")
  set(webview2_loader "${webview2_native}/x64/WebView2LoaderStatic.lib")
else()
  set(webview2_loader "${webview2_native}/x64/WebView2Loader.dll.lib")
  set(MORVALA_WEBVIEW2_LOADER "${webview2_native}/x64/WebView2Loader.dll" CACHE INTERNAL "")
endif()
target_link_libraries(morvala_window_shell
  PUBLIC morvala_bridge
  PRIVATE morvala_browser morvala_page "${webview2_loader}" shlwapi user32 ole32 oleaut32 uuid
          version)

# The launcher players run: a GUI process (no console) carrying its icon and version record.
set(MORVALA_WINDOW_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/morvala.rc)
set(MORVALA_WINDOW_LINK_OPTIONS -mwindows)
