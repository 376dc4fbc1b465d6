#include "platform/shell/headless_shell.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "lib/exit_cleanup.h"
#include "lib/host.h"
#include "platform/shell/trace.h"

namespace morvala {

namespace {

// The main thread's task queue, standing in for the window's event loop.
struct MainLoop {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;  // guarded by mutex

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    ready.notify_one();
  }

  [[noreturn]] void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [this] { return !tasks.empty(); });
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
    }
  }
};

class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  void line(const json& value) {
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  [[noreturn]] void end(int code) {
    std::lock_guard lock(mutex_);  // no line may follow
    std::fflush(out_);
    std::_Exit(code);
  }

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

json answer_line(const json& id, const Answer& answer) {
  if (answer) return json{{"id", id}, {"ok", true}, {"value", *answer}};
  return json{{"id", id}, {"ok", false}, {"error", answer.error()}};
}

void handle_line(std::span<const Command> table, Output& output, const std::string& text) {
  json request = json::parse(text, nullptr, false);
  const json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    output.line(answer_line(
        id, std::unexpected(erro_launcher("Linha inválida: esperava {\"id\", \"cmd\", \"args\"}."))));
    return;
  }
  const std::string name = request["cmd"];
  const json args = request.contains("args") ? request["args"] : json::object();
  run_command(table, name, args, [&output, id, name](Answer answer) {
    trace_answer(name);
    output.line(answer_line(id, answer));
  });
}

}  // namespace

int run_headless_shell(std::span<const Command> table, std::FILE* in, std::FILE* out) {
  static MainLoop loop;
  static Output output(out);
  static std::atomic<bool> visible{true};

  install_host(Host{
      .post = [](std::function<void()> task) { loop.post(std::move(task)); },
      .deliver_event =
          [](const std::string& event, const json& payload) {
            output.line(json{{"event", event}, {"payload", payload}});
          },
      .exit = [](int code) { output.end(code); },
      .hide_window = [] { visible = false; },
      .window_visible = [] { return visible.load(); },
      .open_url =
          [](const std::string& url) -> std::expected<void, std::string> {
            output.line(json{{"event", "abrir-navegador"}, {"payload", url}});
            return {};
          },
  });

  std::thread([table, in] {
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, in)) >= 0) {
      std::string text(buffer, static_cast<size_t>(length));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.find_first_not_of(" \t") == std::string::npos) continue;
      loop.post([table, text = std::move(text)] { handle_line(table, output, text); });
    }
    free(buffer);
    loop.post([] {
      run_exit_cleanup();
      host().exit(0);
    });
  }).detach();

  loop.run();
}

}  // namespace morvala
