// morvala-demo-confirmar: the demo's browser for the sign-in step. The launcher hands the
// authorisation address to the desktop's https handler; in the demo that handler is this small
// window (scripts/run.sh registers it for the demo's own desktop settings), which shows the demo
// site's confirmation page trusting exactly the demo site's certificate, so the player sees the
// "Confirmar" button instead of a certificate warning. The page then sends it back to the
// launcher's loopback address, and the window closes a moment after the launcher's answer. The
// other addresses the launcher opens on the demo site (a news item's page) it shows under the
// page's own title.
//
// With MORVALA_DEMO_CONFIRMAR=sozinho in its environment it presses "Confirmar" itself and closes
// a news page once shown (the end-to-end test); with MORVALA_DEMO_CONFIRMAR=registro:FILE it also
// appends each address it loads to FILE.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool g_auto = false;
std::string g_registro;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const std::string uri = webkit_web_view_get_uri(view);
  if (!g_registro.empty()) {
    if (FILE* f = std::fopen(g_registro.c_str(), "a")) {
      std::fprintf(f, "%s\n", uri.c_str());
      std::fclose(f);
    }
  }
  if (uri.starts_with("http://127.0.0.1:") && uri.find("/retorno") != std::string::npos) {
    // The launcher answered: leave its message on screen for a moment, then close.
    g_timeout_add(
        g_auto ? 500 : 4000,
        [](gpointer w) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(w));
          return G_SOURCE_REMOVE;
        },
        window);
    return;
  }
  if (g_auto && uri.find("/noticias/") != std::string::npos) {
    g_timeout_add(
        500,
        [](gpointer w) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(w));
          return G_SOURCE_REMOVE;
        },
        window);
    return;
  }
  if (g_auto && uri.find("/api/launcher/autorizar?") != std::string::npos) {
    webkit_web_view_evaluate_javascript(view, "document.getElementById('confirmar').click()", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// A page other than the sign-in's names the window after itself.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  const char* uri = webkit_web_view_get_uri(view);
  if (!title || !*title || !uri || std::string(uri).find("/api/launcher/") != std::string::npos) {
    return;
  }
  gtk_window_set_title(GTK_WINDOW(window), (std::string(title) + " (demonstração)").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: morvala-demo-confirmar <endereço>\n");
    return 2;
  }
  if (const char* mode = std::getenv("MORVALA_DEMO_CONFIRMAR")) {
    const std::string m = mode;
    g_auto = m.starts_with("sozinho");
    if (const auto at = m.find("registro:"); at != std::string::npos) g_registro = m.substr(at + 9);
  }
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_get_default();
  // Trust the demo site's certificate for its loopback address, and nothing else besides the
  // system's authorities.
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(MORVALA_DEMO_SERVER_CERT, &error);
  if (!certificate) {
    std::fprintf(stderr, "%s\n", error ? error->message : "certificado ilegível");
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
  g_object_unref(certificate);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Morvala — entrar (demonstração)");
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 480);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
