#include "test_context.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_server.h"

namespace morvala {
extern const std::string_view kProductionConfig;
}  // namespace morvala

namespace morvala::test {

AppConfig production_config() {
  auto parsed = parse_app_config(kProductionConfig);
  if (!parsed) throw std::runtime_error(parsed.error());
  return *parsed;
}

ShellPort TestShell::port() {
  return ShellPort{
      .post =
          [this](std::function<void()> task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
          },
      .deliver_event =
          [this](const std::string& event, const json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(event, payload);
          },
      .exit =
          [this](int code) {
            std::lock_guard lock(mutex);
            exit_code = code;
          },
      .hide_window =
          [this] {
            std::lock_guard lock(mutex);
            visible = false;
            return true;
          },
      .window_visible = [this]() -> std::optional<bool> {
        std::lock_guard lock(mutex);
        return visible;
      },
      .window_focused = [this]() -> std::optional<bool> {
        std::lock_guard lock(mutex);
        return visible && focused;
      },
      .request_attention = [this](const std::string& titulo,
                                  const std::string& texto) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        attention.emplace_back(titulo, texto);
        if (notification_fails) return std::unexpected(*notification_fails);
        return {};
      },
      .open_url = [this](const std::string& url) -> std::expected<void, std::string> {
        std::lock_guard lock(mutex);
        if (open_fails) return std::unexpected("no browser");
        opened.push_back(url);
        return {};
      },
  };
}

bool TestShell::pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit. The limit is only looked at between tasks: a long task runs to its end.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The task is moved out and run after the lock is released. Run under the lock, a task that
    // posts another or delivers an event would deadlock on this non-recursive mutex.
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (!tasks.empty()) {
        task = std::move(tasks.front());
        tasks.pop_front();
      }
    }
    if (task) {
      task();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::vector<json> TestShell::events_named(const std::string& name) {
  std::lock_guard lock(mutex);
  std::vector<json> found;
  for (const auto& [event, payload] : events) {
    if (event == name) found.push_back(payload);
  }
  return found;
}

TestContext::TestContext(TestContextOptions options) {
  AppConfig config = production_config();
  if (options.configure) options.configure(config);
  ContextSettings settings{
      .config = std::move(config),
      .shell = shell.port(),
      .clock = &clock,
      .env = [env = std::move(options.env)](std::string_view name) -> std::optional<std::string> {
        // The map compares plain strings, so the view is copied into a key for the lookup.
        const auto it = env.find(std::string(name));
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      .data_folder = data.path() / "Morvala",
      .trust = TlsTrust{std::string(test_ca_pem())},
      .protection = Protection{
          .protect = [](std::string_view text) -> std::expected<std::string, std::string> {
            return std::string(text);
          },
          .unprotect = [](std::string_view blob) -> std::optional<std::string> {
            return std::string(blob);
          },
      },
      .resolver = std::move(options.resolver),
      .update = std::move(options.update),
      // The environment table's proxy variables on every system, so the tests choose the proxy.
      .read_proxy = proxy_from_environment,
  };
  // Assigned only when the test gave one, because an empty function would overwrite the default
  // already in `settings`.
  if (options.renomear) settings.renomear = std::move(options.renomear);
  settings.iniciar_thread = std::move(options.iniciar_thread);
  ctx_ = std::make_unique<Context>(std::move(settings));
}

TestContext::~TestContext() {
  // The context holds the address of `clock` and callbacks that capture `shell`, so it is
  // destroyed while both still exist.
  ctx_.reset();
  // Replies of jobs that finished while the context went away are dropped with the shell.
}

Answer TestContext::call(std::string_view name, json args) {
  return call(command_table(), name, std::move(args));
}

Answer TestContext::call(std::span<const Command> table, std::string_view name, json args) {
  std::optional<Answer> answer;
  run_command(*ctx_, table, name, args, [&](Answer a) { answer = std::move(a); });
  shell.pump([&] { return answer.has_value(); }, std::chrono::seconds(30));
  EXPECT_TRUE(answer.has_value()) << name << " never answered";
  // `EXPECT_TRUE` does not stop the test, so a timeout yields an error answer here instead of
  // reading an empty optional.
  return answer.value_or(std::unexpected(erro_launcher("no answer")));
}

}  // namespace morvala::test
