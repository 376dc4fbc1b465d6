// The live queue follower at rest: CPU time of a headless launcher holding an idle live
// connection for a while, next to the same launcher with no follower over the same while, both
// against the stand-in site in one run (the goal: the follower costs under 0.2% of one core).
// Then how long a retired follower takes to stop: connected and waiting in its back-off (its
// stop request wakes it at once in both).
//
//   morvala-bench-fila [seconds]     (default 60)
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "conta/key_store.h"
#include "headless_process.h"
#include "peer_ports.h"
#include "site_stand_in.h"
#include "temp_folder.h"

namespace morvala::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The threads of a process.
std::vector<std::string> tasks(int pid) {
  std::vector<std::string> found;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') found.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
  }
  return found;
}

// Nanoseconds every live thread of the process has run so far (the scheduler's own count).
std::uint64_t cpu_ns(int pid) {
  std::uint64_t total = 0;
  for (const auto& task : tasks(pid)) {
    std::ifstream in(task + "/schedstat");
    std::uint64_t ran = 0;
    if (in >> ran) total += ran;
  }
  return total;
}

// A launcher with its own data and configuration folders and a signed-in key.
struct Launcher {
  TempFolder data;
  TempFolder config;
  std::unique_ptr<HeadlessProcess> process;

  explicit Launcher(SiteStandIn& site) {
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    if (!KeyStore(data.path() / "Morvala", user_protection()).save(site.issue_key())) {
      throw std::runtime_error("cannot seal the key");
    }
    process = std::make_unique<HeadlessProcess>(
        MORVALA_HEADLESS_PEER_EXE, std::vector{peer_ports_variable({{"site", site.port()}})});
    if (process->call("info").value("ok", false) != true) throw std::runtime_error("no answer");
  }
  int pid() const { return process->pid(); }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int run(int seconds) {
  SiteStandIn site{TestServer::Options{}};
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 12}});
  Launcher idle(site);
  Launcher following(site);
  if (following.process->call("acompanhar_fila").value("ok", false) != true ||
      !site.server().wait_for([&] { return site.live_open() == 1; })) {
    std::fprintf(stderr, "the follower did not connect\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);  // let both settle

  const auto idle_before = cpu_ns(idle.pid());
  const auto following_before = cpu_ns(following.pid());
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto idle_after = cpu_ns(idle.pid());
  const auto following_after = cpu_ns(following.pid());
  const double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - started).count();

  const double idle_cpu = static_cast<double>(idle_after - idle_before);
  const double following_cpu = static_cast<double>(following_after - following_before);
  const double cost = (following_cpu - idle_cpu) / wall_ns * 100.0;
  const auto received = site.live().at(0).received.size();
  std::printf("idle follower over %.1f s (one run, same stand-in site)\n", wall_ns / 1e9);
  std::printf("  launcher without follower: %8.2f ms CPU\n", idle_cpu / 1e6);
  std::printf("  launcher with follower:    %8.2f ms CPU  (%zu \"estado\" frames sent)\n",
              following_cpu / 1e6, received);
  std::printf("  follower's cost:           %8.3f %% of one core  (goal < 0.2 %%): %s\n", cost,
              cost < 0.2 ? "met" : "NOT met");

  // Retired while connected: a second acompanhar_fila closes the first connection.
  const auto replaced_at = Clock::now();
  following.process->send("acompanhar_fila");
  const bool closed = site.server().wait_for([&] { return !site.live().at(0).open(); });
  const auto replaced = Clock::now() - replaced_at;

  // Retired while waiting: the live channel refused, the follower reads /api/fila and waits 5 s;
  // parar_fila ends it, which its thread leaving the process shows.
  site.refuse_live(Reply::json(503, "{}"));
  const std::size_t threads = tasks(following.pid()).size();
  following.process->send("acompanhar_fila");
  const std::size_t reads = site.server().requests_to("/api/fila").size();
  if (!site.server().wait_for(
          [&] { return site.server().requests_to("/api/fila").size() > reads; })) {
    std::fprintf(stderr, "the follower did not read the queue\n");
    return 1;
  }
  std::this_thread::sleep_for(50ms);  // into its wait
  const auto stopped_at = Clock::now();
  following.process->send("parar_fila");
  const bool ended = wait_until([&] { return tasks(following.pid()).size() < threads; });
  const auto stopped = Clock::now() - stopped_at;
  std::printf("retired follower stops (one run)\n");
  std::printf("  connected, replaced by a second acompanhar_fila: %s %.1f ms (woken at once)\n",
              closed ? "closed after" : "NOT closed within 10 s,", ms(replaced));
  std::printf("  waiting, parar_fila:                             %s %.1f ms (bound: 200 ms)\n",
              ended ? "ended after" : "NOT ended within 10 s,", ms(stopped));
  return 0;
}

}  // namespace
}  // namespace morvala::test

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  return morvala::test::run(seconds > 0 ? seconds : 60);
}
