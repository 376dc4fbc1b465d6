#pragma once
// TestHost: a stand-in shell for command tests. The test thread plays the main thread: posted
// tasks queue up until `pump` runs them. Records the addresses it was asked to open and the
// exit code it was asked to end with.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/commands.h"
#include "lib/host.h"

namespace morvala::test {

struct TestHost {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  std::vector<std::string> opened;
  bool open_fails = false;
  std::optional<int> exit_code;

  TestHost() {
    install_host(Host{
        .post = [this](std::function<void()> task) {
          std::lock_guard lock(mutex);
          tasks.push_back(std::move(task));
        },
        .deliver_event = [](const std::string&, const json&) {},
        .exit = [this](int code) { exit_code = code; },
        .hide_window = [] {},
        .window_visible = [] { return true; },
        .open_url = [this](const std::string& url) -> std::expected<void, std::string> {
          if (open_fails) return std::unexpected("no browser");
          opened.push_back(url);
          return {};
        },
    });
  }

  // Runs posted tasks on this thread until `done` holds (or a few seconds pass).
  void pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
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

  // Runs a command to its answer, as the page would.
  Answer call(std::span<const Command> table, std::string_view name, json args = json::object()) {
    std::optional<Answer> answer;
    run_command(table, name, args, [&](Answer a) { answer = std::move(a); });
    pump([&] { return answer.has_value(); });
    EXPECT_TRUE(answer.has_value()) << name << " never answered";
    return answer.value_or(std::unexpected(erro_launcher("no answer")));
  }
};

}  // namespace morvala::test
