// The window and its web view wear the page's background before the page has drawn: with the
// page held back (its first request never answered), the real engine's window shows the page's
// --surface-0 everywhere, never white. The window is dressed by the shell's own function.
// Runs under a display (xvfb-run); exit code 0 when every point sampled has the colour.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "shell/page_background_gtk.h"

namespace {

constexpr unsigned kSurface = MORVALA_PAGE_SURFACE;
constexpr int kWidth = 960, kHeight = 600;

// Requests for the page are kept and never answered: the view has nothing to draw yet.
std::vector<WebKitURISchemeRequest*> held;

void hold(WebKitURISchemeRequest* request, gpointer) {
  held.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
}

int draws = 0;

gboolean on_draw(GtkWidget*, cairo_t*, gpointer) {
  ++draws;
  return FALSE;
}

struct Rgb {
  int r, g, b;
};

Rgb pixel(GdkPixbuf* picture, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                    x * gdk_pixbuf_get_n_channels(picture);
  return {p[0], p[1], p[2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "morvala", hold, nullptr, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  morvala::give_page_background(GTK_WINDOW(window), view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
  webkit_web_view_load_uri(view, "morvala://app/index.html");
  gtk_widget_show_all(window);

  // Until the page has been asked for and the view has drawn, at most 30 s.
  const gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while ((held.empty() || draws == 0) && g_get_monotonic_time() < until) {
    g_main_context_iteration(nullptr, TRUE);
  }
  // A moment more, so whatever the engine paints before the page is on screen.
  const gint64 settle = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  while (g_get_monotonic_time() < settle) g_main_context_iteration(nullptr, FALSE);

  GdkWindow* surface = gtk_widget_get_window(window);
  const int width = gdk_window_get_width(surface), height = gdk_window_get_height(surface);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
  if (const char* path = std::getenv("MORVALA_BACKGROUND_SHOT"); path && picture) {
    gdk_pixbuf_save(picture, path, "png", nullptr, nullptr);
  }
  const Rgb expected{static_cast<int>((kSurface >> 16) & 0xff),
                     static_cast<int>((kSurface >> 8) & 0xff), static_cast<int>(kSurface & 0xff)};
  int wrong = 0;
  std::printf("page requested: %zu, view drawn: %d, window %dx%d\n", held.size(), draws, width,
              height);
  if (!picture || held.empty() || draws == 0) {
    std::printf("0 passed, 1 failed: nothing to look at\n");
    return 1;
  }
  for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.02, 0.02}, std::pair{0.98, 0.02},
                               std::pair{0.02, 0.98}, std::pair{0.98, 0.98}, std::pair{0.3, 0.7}}) {
    const int x = static_cast<int>(fx * (width - 1)), y = static_cast<int>(fy * (height - 1));
    const Rgb seen = pixel(picture, x, y);
    const bool same = std::abs(seen.r - expected.r) <= 2 && std::abs(seen.g - expected.g) <= 2 &&
                      std::abs(seen.b - expected.b) <= 2;
    std::printf("(%d, %d): #%02x%02x%02x%s\n", x, y, seen.r, seen.g, seen.b,
                same ? "" : " (not the page's background)");
    wrong += !same;
  }
  std::printf(wrong == 0 ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
  g_object_unref(picture);
  for (auto* request : held) g_object_unref(request);
  gtk_widget_destroy(window);
  g_object_unref(context);
  return wrong == 0 ? 0 : 1;
}
