/*
 * Opens an address through GIO with a launch context that drops the page engine's settings from
 * the child's environment, leaving the launcher's own untouched.
 */
#include <gio/gio.h>

#include <string_view>

#include "platform/browser.h"
#include "platform/page_engine_environment.h"

namespace morvala {

std::expected<void, std::string> open_url_in_system_browser(const std::string& url) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& [name, value] : kPageEngineEnvironment) {
    const char* current = g_getenv(name);
    // A variable the user set to another value stays: JSC_useDFGJIT=false is dropped, true is
    // inherited.
    if (current && std::string_view(current) == value) g_app_launch_context_unsetenv(context, name);
  }
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  g_object_unref(context);
  if (opened) return {};
  // Copied before g_error_free releases the message.
  std::string text = error ? error->message : "erro desconhecido";
  if (error) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace morvala
