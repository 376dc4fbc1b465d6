/*
 * Paints the window and its web view in one build-time colour, through a view setting and a CSS
 * rule.
 */
#include "shell/page_background_gtk.h"

#include <cstdio>

namespace morvala {

namespace {

constexpr unsigned kSurface = MORVALA_PAGE_SURFACE;
// For example, 0x102030 splits into 16, 32 and 48.
constexpr unsigned kRed = (kSurface >> 16) & 0xff, kGreen = (kSurface >> 8) & 0xff,
                   kBlue = kSurface & 0xff;

}  // namespace

void give_page_background(GtkWindow* window, WebKitWebView* view) {
  const GdkRGBA colour{kRed / 255.0, kGreen / 255.0, kBlue / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &colour);

  char rule[64];
  // Two-digit padding keeps six hex digits: a channel of 5 must print as 05.
  std::snprintf(rule, sizeof rule, "window { background-color: #%02x%02x%02x; }", kRed, kGreen,
                kBlue);
  GtkCssProvider* css = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(css, rule, -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The style context holds its own reference, so this drops only ours.
  g_object_unref(css);
}

}  // namespace morvala
