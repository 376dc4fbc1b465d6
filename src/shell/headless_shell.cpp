/*
 * A detached reader thread turns each non-blank input line into a task, and the calling thread
 * runs the tasks one at a time in arrival order, which keeps dispatch_call on the main thread.
 * Answers, events and window changes leave through one locked output, so lines from different
 * threads never mix. Two atomic flags stand in for the window's visibility and focus, changed by
 * input lines and by the hide hook. When the input ends, a last task queued behind the others runs
 * the exit cleanup and ends the process.
 */
#include "shell/headless_shell.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "lib/exit_cleanup.h"
#include "shell/bridge.h"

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
      // The lock is dropped before the task runs: a task may post another, and locking this
      // non-recursive mutex twice on one thread would deadlock.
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
    const std::string text = dump_json(value) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }
  // Holds the lock until the process is gone, so a thread waiting in line() can't start a write.
  // _Exit need not flush stdio, hence the explicit flush.
  [[noreturn]] void end(int code) {
    std::lock_guard lock(mutex_);  // no line may follow
    std::fflush(out_);
    std::_Exit(code);
  }

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

json event_line(const std::string& event, const json& payload) {
  return json{{"event", event}, {"payload", payload}};
}

}  // namespace

int run_headless_shell(ContextSettings settings, std::span<const Command> table, std::FILE* in,
                       std::FILE* out) {
  // Process-lifetime objects: the process ends through _Exit, never by unwinding them.
  auto* loop = new MainLoop;
  auto* output = new Output(out);
  auto* visible = new std::atomic<bool>(true);
  auto* focused = new std::atomic<bool>(true);
  const auto set_visible = [output, visible, focused](bool now) {
    focused->store(now);  // hidden, it loses the focus; shown again, it has it
    // exchange returns the old state, so hiding twice prints a single "oculta".
    if (visible->exchange(now) != now) {
      output->line(event_line("janela", now ? "visivel" : "oculta"));
    }
  };

  settings.shell = ShellPort{
      .post = [loop](std::function<void()> task) { loop->post(std::move(task)); },
      .deliver_event = [output](const std::string& event,
                                const json& payload) { output->line(event_line(event, payload)); },
      .exit = [output](int code) { output->end(code); },
      .hide_window =
          [set_visible] {
            set_visible(false);
            return true;
          },
      .window_visible = [visible]() -> std::optional<bool> { return visible->load(); },
      .window_focused = [visible, focused]() -> std::optional<bool> {
        // A "focar" line received while hidden sets the flag, yet the answer stays false until the
        // window is shown.
        return visible->load() && focused->load();
      },
      .request_attention = [output](const std::string& titulo,
                                    const std::string& texto) -> std::expected<void, std::string> {
        output->line(event_line("aviso", json{{"titulo", titulo}, {"texto", texto}}));
        return {};
      },
      .open_url = [output](const std::string& url) -> std::expected<void, std::string> {
        output->line(event_line("abrir-navegador", url));
        return {};
      },
  };
  auto* ctx = new Context(std::move(settings));

  std::thread([ctx, loop, output, set_visible, focused, table, in] {
    // One line at a time, the whole line whatever bytes it holds; the last may lack its end.
    std::string line;
    // EOF falls through to the code below before the loop ends, so an unterminated last line is
    // still handled.
    for (int c = 0; c != EOF;) {
      c = std::getc(in);
      if (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      std::string text = std::exchange(line, std::string());
      while (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.find_first_not_of(" \t") == std::string::npos) continue;
      loop->post([ctx, output, set_visible, focused, table, text = std::move(text)] {
        // Text that doesn't parse becomes null and still reaches dispatch_call, so it is answered
        // with a null id.
        json request = parse_json(text).value_or(json());
        if (request.is_object() && request.contains("janela") && !request.contains("cmd")) {
          const json& janela = request["janela"];
          if (janela == "mostrar") set_visible(true);
          if (janela == "desfocar") focused->store(false);
          if (janela == "focar") focused->store(true);
          return;
        }
        // The id is echoed as it came, whatever its JSON type, because answers may arrive out of
        // order.
        const json id =
            request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
        dispatch_call(*ctx, table, request, [output, id](json answer) {
          json line{{"id", id}};
          line.update(answer);
          output->line(line);
        });
      });
    }
    loop->post([ctx] {
      run_exit_cleanup(*ctx);
      ctx->shell.exit(0);
    });
  }).detach();

  // run() never returns; the process ends through the exit hook.
  loop->run();
}

}  // namespace morvala
