/*
 * Runs the launcher on GTK and WebKitGTK. run_window_shell fills the one shared Shell, builds the
 * Context around a set of window callbacks and enters the application's loop; activation then
 * creates the window and its view, or brings back the window already there. The page's files are
 * served from memory through a custom scheme, its calls reach dispatch_call through a script
 * message handler, and events go back as arguments of a script function. The window and view
 * pointers stay null until activation, so callbacks that may run earlier test them first.
 */
#include "shell/window_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/identity.h"
#include "lib/exit_cleanup.h"
#include "platform/browser.h"
#include "platform/page_engine_environment.h"
#include "shell/bridge.h"
#include "shell/page_assets.h"
#include "shell/page_background_gtk.h"

namespace morvala {

extern const std::string_view kBridgeScript;
extern const std::string_view kWindowIcon;

namespace {

// Has to be the scheme of kPageOrigin: the view loads its page from that origin, and serve_page is
// reached only through this name.
constexpr const char* kScheme = "morvala";
constexpr int kWidth = 960, kHeight = 600, kMinWidth = 760, kMinHeight = 520;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// Takes over a reference the caller already owns and adds none, so give it only the result of a
// call that returns a new reference. A borrowed object would be released once too often.
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The signal handlers below are connected with null user data, so they find their state here
// through shell().
struct Shell {
  std::span<const Command> table;
  Context* ctx = nullptr;  // lives until the process ends
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;  // "main"; owned by the application
  WebKitWebView* view = nullptr;
  // Set by the .exit callback and read after the loop has ended; stays 0 when the player simply
  // closes the window.
  int exit_code = 0;
  bool automation = false;  // driven by a WebDriver session (builds with automation only)
};

Shell& shell() {
  static Shell instance;
  return instance;
}

// Takes back ownership of the function that .post allocated, so it is freed even if the task
// throws. Removing the source is essential: a second run would use the freed pointer.
gboolean run_posted(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

void deliver_event(const std::string& event, const json& payload) {
  // Before activation there is no page to hear the event, so it is dropped, not queued.
  if (!shell().view) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // The dictionary's keys become the variable names used in the script below, so "nome" and
  // "dados" must be spelt the same in both places.
  g_variant_dict_insert(&args, "nome", "s", event.c_str());
  const std::string text = dump_json(payload);
  // The payload crosses as one string of JSON text, not as a script object.
  g_variant_dict_insert(&args, "dados", "s", text.c_str());
  // The payload travels as an argument (data), never spliced into script text.
  webkit_web_view_call_async_javascript_function(
      shell().view, "window.__morvala_entregar(nome, dados)", -1, g_variant_dict_end(&args),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Serves the embedded page under morvala://app/ with the content policy on every file.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  PageResponse page = serve_page_file(webkit_uri_scheme_request_get_uri(request));
  // Any status but 200 is reported as a failed load, so the page gets no body or headers for it.
  if (page.status != 200) {
    // The address goes through "%s" because a percent sign in it would otherwise be read as a
    // format directive.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(page.body.size());
  // g_bytes_new copies the body. WebKit may read the stream after this function has returned, when
  // `page` no longer exists.
  GBytes* data = g_bytes_new(page.body.data(), page.body.size());
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  // The stream holds its own reference to the bytes, so this one can go.
  g_bytes_unref(data);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), page.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With explicit headers WebKit takes the type from them, so it must be there too.
  soup_message_headers_append(headers, "Content-Type", page.mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", page.content_policy.c_str());
  // Keeps WebKit from guessing another type than the one declared above.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A command call from the page: {cmd, args}; the reply is {ok, value} or {ok, error}.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer) {
  // The text may be null, and what does not parse becomes a null json value; either way the call
  // still goes on to dispatch_call.
  g_autofree char* text = jsc_value_to_json(message, 0);
  const json request = parse_json(text ? text : "").value_or(json());
  JSCContext* context = jsc_value_get_context(message);
  // The answer may come after this handler has returned, so the context and the reply each get an
  // extra reference. The callback drops both at its end, which means it has to run exactly once
  // for each call: never running leaks them, and running twice releases them too often.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  // The answer travels as data (JSON turned into a script value), never as script text.
  dispatch_call(*shell().ctx, shell().table, request, [context, reply](json answer) {
    GPtr<JSCValue> value(jsc_value_new_from_json(context, dump_json(answer).c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
  // TRUE tells WebKit that this handler takes charge of the reply, even when the answer comes
  // later.
  return TRUE;
}

// Keeps the view on the embedded page: other addresses never load inside the launcher.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default. The two remaining types, navigation and new
  // window, both carry a navigation decision, which makes the cast below valid.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Both the type and the address must fit: index.html under the page's origin loads as a
  // navigation, but the same address asked for as a new window is ignored, as is a request without
  // an address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
      std::string_view(uri).starts_with(kPageOrigin)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The id of the launcher's one notification: a new one replaces the one still shown.
constexpr const char* kNotice = "aviso";

// No value means that there is no window yet, which differs from false, a window that exists
// without the focus. Hidden and minimised windows are ruled out before GTK is asked whether the
// window is active.
std::optional<bool> window_focused() {
  GtkWindow* window = shell().window;
  if (!window) return std::nullopt;
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) return false;
  // Null until the widget is realised, hence the test before its state is read.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) return false;
  return gtk_window_is_active(window) != FALSE;
}

// The urgency hint (the taskbar button asks for the player's eye until the window is focused,
// see on_focus_in) and a notification through GIO, which hands it to the desktop's service.
std::expected<void, std::string> request_attention(const std::string& titulo,
                                                   const std::string& texto) {
  Shell& s = shell();
  // Done before the registration check, so the taskbar hint appears even when the notification
  // cannot be sent and an error is returned.
  if (s.window) gtk_window_set_urgency_hint(s.window, TRUE);
  if (!s.app || !g_application_get_is_registered(G_APPLICATION(s.app))) {
    return std::unexpected(std::string("o launcher não está registrado na sessão"));
  }
  GPtr<GNotification> notification(g_notification_new(titulo.c_str()));
  g_notification_set_body(notification.get(), texto.c_str());
  g_notification_set_priority(notification.get(), G_NOTIFICATION_PRIORITY_HIGH);
  // A click on it activates the application, which shows and focuses the window.
  g_application_send_notification(G_APPLICATION(s.app), kNotice, notification.get());
  return {};
}

// The player is back: the taskbar button stops asking, and the notification has done its work.
gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
  // The hint doubles as the record that attention was asked for: an ordinary focus change finds it
  // unset and withdraws nothing.
  if (gtk_window_get_urgency_hint(GTK_WINDOW(window))) {
    gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    if (shell().app) g_application_withdraw_notification(G_APPLICATION(shell().app), kNotice);
  }
  // FALSE lets GTK's own focus handling go on.
  return FALSE;
}

// Answers a request to close the window. The .exit callback quits the application without this
// signal, so the cleanup here does not run on that path.
gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer) {
  run_exit_cleanup(*shell().ctx);
  return FALSE;  // let the window close; the application ends with its last window
}

void set_icon(GtkWindow* window) {
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  // Closing the loader finishes the decoding, so the image is read only after both calls succeed.
  // If either fails, the window simply keeps the default icon.
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kWindowIcon.data()),
                              kWindowIcon.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    // The image belongs to the loader; the window takes its own reference before the loader is
    // released.
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
}

#ifdef MORVALA_WINDOW_AUTOMATION
void create_window(GtkApplication* app);

// A WebDriver session asks for its browsing context: it is the launcher's one view.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) {
  // The session may ask before activation has built the window. Once it is built here, on_activate
  // finds it and only shows it.
  if (!shell().window) create_window(shell().app);
  return shell().view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}
#endif

// Prepares everything the page relies on before any address is loaded: the scheme, the message
// handler, the bridge script and the navigation policy. The result carries a floating reference,
// which the window takes when the view is added to it.
WebKitWebView* make_view() {
  WebKitWebContext* context = webkit_web_context_get_default();
#ifdef MORVALA_WINDOW_AUTOMATION
  if (shell().automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
#endif
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A custom scheme is not a secure context by default; this makes WebKit treat the page as one,
  // and the next call lets the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The part after "::" must equal the handler name registered below. Connecting first leaves no
  // moment in which a message could arrive unheard.
  g_signal_connect(content, "script-message-with-reply-received::morvala", G_CALLBACK(on_invoke),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvala",
                                                                         nullptr);
  // A string_view promises no terminating null, which the C call needs, so the script is copied.
  const std::string bridge(kBridgeScript);
  // Injected at document start, so the bridge exists before the page's own scripts run, and into
  // the top frame only.
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // The context, the content manager and the automation flag can be given only at construction,
  // hence g_object_new with properties.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", shell().automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // Returning TRUE says the event is handled, so no context menu opens.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  return view;
}

// The load comes after the signals, the view and its background are in place, since loading starts
// the calls to serve_page and on_decide_policy.
void create_window(GtkApplication* app) {
  Shell& s = shell();
  // An application window keeps the application running until it is destroyed; hiding it does not
  // end the launcher.
  s.window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(s.window, std::string(kProductName).c_str());
  gtk_window_set_default_size(s.window, kWidth, kHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(s.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(s.window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(s.window, TRUE);
  gtk_widget_set_name(GTK_WIDGET(s.window), "main");
  set_icon(s.window);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_close_request), nullptr);
  g_signal_connect(s.window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);

  s.view = make_view();
  give_page_background(s.window, s.view);  // before the page loads: no white window meanwhile
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  webkit_web_view_load_uri(s.view, (std::string(kPageOrigin) + "index.html").c_str());
  gtk_widget_show_all(GTK_WIDGET(s.window));
  gtk_window_present(s.window);
}

// First start: build the window. Later starts hand over here: show, restore and focus it.
void on_activate(GtkApplication* app, gpointer) {
  Shell& s = shell();
  if (!s.window) {
    create_window(app);
    return;
  }
  // Showing undoes .hide_window and deiconifying undoes a minimise; neither does the other's work.
  gtk_widget_show(GTK_WIDGET(s.window));
  gtk_window_deiconify(s.window);
  gtk_window_present(s.window);
}

}  // namespace

void show_fatal_error(const std::string& message) {
  // Written first, so the message is not lost when no display can be opened and the function
  // returns early.
  std::fprintf(stderr, "%s\n", message.c_str());
  // main may report a bad configuration before run_window_shell has initialised GTK, so it is done
  // here.
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Fechar", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The order matters: environment variables, then GTK, then the Context with its callbacks, then
// the application's loop. A variable the user has already set wins over the built-in value,
// because g_setenv is told not to overwrite.
int run_window_shell(ContextSettings settings, std::span<const Command> table, int argc,
                     char** argv, WindowOptions options) {
  Shell& s = shell();
  s.table = table;
#ifdef MORVALA_WINDOW_AUTOMATION
  s.automation = options.automation;
#else
  (void)options;
#endif
  // Before any thread starts, so the environment is never written while another reads it.
  for (const auto& [name, value] : kPageEngineEnvironment) g_setenv(name, value, FALSE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "erro ao iniciar o launcher: não foi possível abrir a tela\n");
    return 1;
  }
  settings.shell = ShellPort{
      .post =
          [](std::function<void()> task) {
            // GLib accepts this call from any thread, and the task then runs on the main loop.
            // Default priority puts it ahead of ordinary idle work and redrawing; run_posted frees
            // the allocated function.
            g_idle_add_full(G_PRIORITY_DEFAULT, run_posted,
                            new std::function<void()>(std::move(task)), nullptr);
          },
      .deliver_event = deliver_event,
      .exit =
          [](int code) {
            // Stored before quitting, because run_window_shell reads it once the loop returns.
            shell().exit_code = code;
            g_application_quit(G_APPLICATION(shell().app));
          },
      .hide_window =
          [] {
            if (!shell().window) return false;
            gtk_widget_hide(GTK_WIDGET(shell().window));
            return true;
          },
      .window_visible = []() -> std::optional<bool> {
        if (!shell().window) return std::nullopt;
        return gtk_widget_get_visible(GTK_WIDGET(shell().window)) != FALSE;
      },
      .window_focused = window_focused,
      .request_attention = request_attention,
      .open_url = open_url_in_system_browser,
      .copy_text =
          [](const std::string& text) {
            // The length is passed in bytes, so the text needs no terminating null.
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                                   static_cast<gint>(text.size()));
            return true;
          },
  };
  // These calls report the libraries loaded at run time, which may be newer than the headers used
  // for the build.
  settings.shell.descricao =
      "GTK " + std::to_string(gtk_get_major_version()) + "." +
      std::to_string(gtk_get_minor_version()) + "." + std::to_string(gtk_get_micro_version()) +
      ", WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
      std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
  // Lives until the process ends: threads it owns may still be finishing at exit.
  s.ctx = new Context(std::move(settings));

  GPtr<GtkApplication> app(
      gtk_application_new(std::string(kApplicationId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  // A borrowed pointer, set before the loop starts so that the callbacks can use it; `app` keeps
  // the object alive until this function returns.
  s.app = app.get();
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), nullptr);
  // No arguments are passed on: GApplication would reject an option it does not know, such as
  // "--automation".
  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  // A failure reported by GLib takes precedence over the code given to .exit.
  if (status != 0) return status;
  return s.exit_code;
}

}  // namespace morvala
