#pragma once
// TestContext: a whole launcher context for tests, built from the test's own pieces.
//
// It has a data folder of its own, a TestClock, an environment table instead of the process's
// (whose proxy variables choose the proxy on every system, as the process's do on Linux), a key
// protection in clear (the key store has its own tests), the test CA trusted and the production
// configuration with the enrolment site (and any other address) pointed wherever the
// test says. Its shell is a stand-in: the test thread plays the main thread, posted tasks queue
// up until `pump` runs them, and events, opened addresses, hides and exits are recorded.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala::test {

// The production configuration (src/launcher.toml), as every build embeds it by default.
AppConfig production_config();

struct TestShell {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;           // guarded by mutex
  std::vector<std::pair<std::string, json>> events;  // guarded by mutex, in order
  std::vector<std::string> opened;                   // guarded by mutex
  std::optional<int> exit_code;                      // guarded by mutex
  bool visible = true;                               // guarded by mutex
  bool focused = true;                               // guarded by mutex
  bool open_fails = false;                           // guarded by mutex
  // The player called back (title and text of each notification), and whether it fails.
  std::vector<std::pair<std::string, std::string>> attention;  // guarded by mutex
  std::optional<std::string> notification_fails;               // guarded by mutex

  ShellPort port();
  // Runs posted tasks on this thread until `done` holds (or `limit` passes); true when it held.
  bool pump(const std::function<bool()>& done,
            std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The payloads of the events named `name` delivered so far.
  std::vector<json> events_named(const std::string& name);
};

struct TestContextOptions {
  std::function<void(AppConfig&)> configure;  // changes to the production configuration
  std::map<std::string, std::string> env;     // the environment the context sees
  HostCache::Resolver resolver;               // empty: the system resolver
  UpdateSettings update;                      // the self-update's build settings
  Renomear renomear;                          // empty: the system's rename
  BlockingPool::Starter iniciar_thread;       // empty: std::thread
};

class TestContext {
 public:
  explicit TestContext(TestContextOptions options = {});
  ~TestContext();

  Context& operator*() { return *ctx_; }
  Context* operator->() { return ctx_.get(); }

  // Runs a command of `table` (the launcher's own by default) to its answer, as the page would.
  Answer call(std::string_view name, json args = json::object());
  Answer call(std::span<const Command> table, std::string_view name, json args = json::object());

  TempFolder data;  // the launcher data folder is data / "Morvala"
  TestClock clock;
  TestShell shell;

 private:
  std::unique_ptr<Context> ctx_;
};

}  // namespace morvala::test
