#pragma once
// The page's background colour (--surface-0 of the design tokens, read from ui/tomo/tokens.css by
// the build as MORVALA_PAGE_SURFACE, 0xRRGGBB), given to the window and its web view before the
// page loads: otherwise both are white until the page's first drawing, a flash at every start
// (most of all when the launcher starts again after an update).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvala {

void give_page_background(GtkWindow* window, WebKitWebView* view);

}  // namespace morvala
