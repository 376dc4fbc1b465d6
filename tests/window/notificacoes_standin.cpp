// A stand-in for the desktop's notification service, on the session bus of a window test: owns
// org.freedesktop.Notifications, answers as a notification daemon does and writes one JSON line
// per call it receives to the file named on its command line:
//   {"chamada":"Notify","app":...,"titulo":...,"texto":...,"urgencia":N,"id":N}
//   {"chamada":"CloseNotification","id":N}
// It prints "pronto" once the name is its own, and runs until it is killed.
//
//   morvala-notificacoes-standin <record file>
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/json.h"

namespace {

// Answers desktop notification calls over D-Bus and keeps a record of them. main parses this XML
// into node info, and the bus-acquired callback registers the object with it before the name is
// won, so a client that finds the name also finds the object. The main loop then passes each call
// to on_call, which branches on the method name and sends exactly one reply per call. Notify and
// CloseNotification go through record first, so their line is written before the caller gets its
// answer.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

std::string record_file;
// Last id handed out. It is incremented before use, so the first fresh id is 1, and 0 stays free
// to mean "replaces nothing".
guint32 last_id = 0;

void record(const morvala::json& line) {
  // Opened in append mode and closed on return, so each line reaches the file at once and lines
  // from earlier runs are kept.
  std::ofstream out(record_file, std::ios::app);
  out << morvala::dump_json(line) << "\n";
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"body", "actions", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 expire = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The & formats borrow strings owned by parameters, while the @ formats return new references,
    // which are released below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &expire);
    // Stays 1 when the hint is absent or is not a byte.
    guchar urgency = 1;
    g_variant_lookup(hints, "urgency", "y", &urgency);
    // A replacement keeps the caller's id and leaves the counter alone: after ids 1 and 2, a call
    // replacing 1 returns 1 and the next fresh one gets 3.
    const guint32 id = replaces ? replaces : ++last_id;
    record(morvala::json{{"chamada", "Notify"},
                         {"app", app},
                         {"titulo", summary},
                         {"texto", body},
                         {"urgencia", urgency},
                         {"id", id}});
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    record(morvala::json{{"chamada", "CloseNotification"}, {"id", id}});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "morvala-notificacoes-standin", "Morvala", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <arquivo de registro>\n", argv[0]);
    return 2;
  }
  record_file = argv[1];
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
  if (!node) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  // Static, so the captureless callback below can use it and still convert to a plain function
  // pointer.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* connection, const gchar*, gpointer data) {
        auto* info = static_cast<GDBusNodeInfo*>(data);
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("pronto\n");
        // Stdout to a pipe is block-buffered, so without the flush a waiting reader would not see
        // the line.
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar* name, gpointer) {
        // Also reached when the bus connection fails or another process already owns the name.
        std::fprintf(stderr, "o nome %s não ficou com o stand-in\n", name);
        std::exit(1);
      },
      node, nullptr);
  g_main_loop_run(loop);
  return 0;
}
