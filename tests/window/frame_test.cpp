// The real web engine holds the page to its content policy: a frame of the page's own origin is
// refused, so no page inside the launcher's page ever gets to run and call a command.
//
// The page and its policy come from the launcher's embedded table and are served the way the
// window shell serves them; the bridge script is injected into every frame here (the shell
// injects it into the top one only), so a framed page that ran would be seen calling `info`.
// Runs under a display (xvfb-run); exit code 0 when the frame was refused.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/page_assets.h"

namespace morvala {

extern const std::string_view kBridgeScript;

namespace {

struct Probe {
  std::vector<std::string> calls;  // every command name the page's frames sent
  std::string outcome;             // what the frame's script reported
  bool done = false;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  const PageResponse page = serve_page_file(webkit_uri_scheme_request_get_uri(request));
  if (page.status != 200) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "não encontrado");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, page.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", page.content_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  g_autofree char* text = jsc_value_to_json(message, 0);
  const json call = parse_json(text ? text : "").value_or(json());
  probe->calls.push_back(call.is_object() && call.contains("cmd") && call["cmd"].is_string()
                             ? call["cmd"].get<std::string>()
                             : std::string("?"));
  // Every command fails, so the page stops at its start-up error and stays quiet.
  JSCValue* answer = jsc_value_new_from_json(
      jsc_value_get_context(message),
      R"({"ok":false,"error":{"status":0,"codigo":"launcher","mensagem":"teste"}})");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Adds a frame of the page itself and reports, once it has loaded or been refused, where the
// frame ended up and which directives were violated.
constexpr const char* kAddFrame = R"(
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  const frame = document.createElement('iframe');
  await new Promise((done) => {
    frame.addEventListener('load', done, { once: true });
    frame.src = 'morvala://app/index.html';
    document.body.append(frame);
  });
  // A framed page that ran has asked for `info` before its load event; this call goes after it.
  await window.morvala.invoke('fim').catch(() => {});
  return JSON.stringify({ at: frame.contentWindow.location.href, violations });
)";

void on_ran(GObject* view, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    g_autofree char* text = jsc_value_to_string(value);
    probe->outcome = text ? text : "";
    g_object_unref(value);
  } else {
    probe->outcome = std::string("script failed: ") + (error ? error->message : "?");
    if (error) g_error_free(error);
  }
  probe->done = true;
}

bool loaded = false;

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) loaded = true;
}

}  // namespace

}  // namespace morvala

int main(int argc, char** argv) {
  using namespace morvala;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  Probe probe;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "morvala");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "morvala");
  webkit_web_context_register_uri_scheme(context, "morvala", serve, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::morvala", G_CALLBACK(on_call),
                   &probe);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvala",
                                                                         nullptr);
  const std::string bridge(kBridgeScript);
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                              TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &probe);
  webkit_web_view_load_uri(view, "morvala://app/index.html");

  const gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  const auto run_until = [&](auto done) {
    while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
  };
  // The page has started (its first command came in) before the frame is added.
  run_until([&] { return loaded && !probe.calls.empty(); });
  webkit_web_view_call_async_javascript_function(view, kAddFrame, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_ran, &probe);
  run_until([&] { return probe.done; });

  int info_calls = 0;
  for (const auto& call : probe.calls) info_calls += call == "info";
  const json outcome = parse_json(probe.outcome).value_or(json());
  std::printf("frame: %s\ninfo calls: %d\ncalls:", probe.outcome.c_str(), info_calls);
  for (const auto& call : probe.calls) std::printf(" %s", call.c_str());
  std::printf("\n");
  const bool refused = outcome.is_object() && outcome["at"] == "about:blank" &&
                       outcome["violations"] == json::array({"frame-src"});
  // The page itself called info once; a framed page that ran would have called it again.
  const bool ok = probe.done && refused && info_calls == 1 && !probe.calls.empty() &&
                  probe.calls.back() == "fim";
  std::printf(ok ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
  gtk_widget_destroy(window);
  g_object_unref(context);
  return ok ? 0 : 1;
}
