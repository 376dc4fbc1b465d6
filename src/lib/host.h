#pragma once
// Host: what the launcher asks of the shell that hosts it.
//
// The window shell and the headless shell each install one record of these operations at start;
// command bodies, the queue follower and the game watcher reach the shell only through it, and
// tests install stand-ins. `post` and `emit` may be called from any thread; the other operations
// run on the main thread.
#include <expected>
#include <functional>
#include <string>

#include "core/json.h"

namespace morvala {

struct Host {
  // Runs a task on the main thread.
  std::function<void(std::function<void()>)> post;
  // Hands an event to the page's listeners (main thread).
  std::function<void(const std::string& event, const json& payload)> deliver_event;
  // Ends the application with this exit code.
  std::function<void(int code)> exit;
  std::function<void()> hide_window;
  std::function<bool()> window_visible;
  // Opens an address in the system browser; the error is the system's description.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
};

void install_host(Host host);
const Host& host();

// Pushes an event to the page from any thread.
void emit(std::string event, json payload);

// Opens an address in the system browser. On failure the text asks the player to open it
// by hand: "Não foi possível abrir o navegador. Abra este endereço: {url}".
std::expected<void, std::string> abrir_no_navegador(const std::string& url);

}  // namespace morvala
