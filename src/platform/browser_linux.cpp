/*
 * Passes the address to GIO's default handler; a failure's GError is freed here once its message
 * has been copied out.
 */
#include <gio/gio.h>

#include "platform/browser.h"

namespace morvala {

std::expected<void, std::string> open_url_in_system_browser(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "erro desconhecido";
  if (error) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace morvala
