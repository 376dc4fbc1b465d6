// The fleet benchmark: N players waiting in the same line (N = 1,000 by default), each with the
// launcher's own live queue follower (follow_queue, one thread each, started and retired as
// `acompanhar_fila` and `parar_fila` do), against the stand-in site of site_frota.cpp, which
// runs in a process of its own and counts what reaches it. One run measures:
//
//   rest       CPU and memory of the followers' process with every follower connected and
//              nothing happening (the site's CPU is given beside it);
//   wave       a new position pushed to all N every 5 s for a minute: new live connections per
//              wave;
//   gap        a push to one player while its connection is being replaced (the page started
//              a follower again, as it does when it draws "aguardando" from a command's answer):
//              the site pushes "reservada" after the old connection was given up and before it
//              answers the new one's upgrade; the time until the player's "fila" event;
//   restart    every connection closed at once and every request answered 503 for 2 s: the most
//              TCP connections, TLS handshakes, upgrades and /api/fila reads in any one second,
//              and the time until all N hold a live connection again.
//
// The page is played by one thread standing for every player's page: a "fila" event with
// "reservada" stops the follower (`parar_fila`), and with `--cada-estado` every "aguardando"
// event starts a new follower (`acompanhar_fila`), as the page did before it left a healthy
// follower alone. Each player's HTTP reads go through the small client of agente_frota.h (see
// there why not libcurl), counted on the way; every player reads once before anything is
// measured, as the join's answer does.
//
//   morvala-bench-frota [--cada-estado] [players]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agente_frota.h"
#include "contagem_frota.h"
#include "core/threads.h"
#include "fila/queue_follower.h"
#include "site_test_support.h"
#include "temp_folder.h"

namespace morvala::bench {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double seconds_between(std::int64_t from, std::int64_t to) {
  return static_cast<double>(to - from) / 1e9;
}

// The stand-in site as a child process, asked one line at a time.
class SiteProcess {
 public:
  SiteProcess(std::size_t players) {
    int to_site[2], from_site[2];
    if (pipe(to_site) != 0 || pipe(from_site) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_site[0], 0);
      dup2(from_site[1], 1);
      close(to_site[1]);
      close(from_site[0]);
      const std::string count = std::to_string(players);
      execl(MORVALA_FROTA_SITE_EXE, MORVALA_FROTA_SITE_EXE, count.c_str(), "4", nullptr);
      _exit(127);
    }
    close(to_site[0]);
    close(from_site[1]);
    in_ = fdopen(to_site[1], "w");
    out_ = fdopen(from_site[0], "r");
    const std::string first = line();
    if (std::sscanf(first.c_str(), "porta %hu", &port_) != 1) {
      throw std::runtime_error("the site did not start: " + first);
    }
  }
  ~SiteProcess() {
    std::fputs("fim\n", in_);
    std::fflush(in_);
    waitpid(pid_, nullptr, 0);
  }
  std::string ask(const std::string& command) {
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
    return line();
  }
  std::uint16_t port() const { return port_; }
  int pid() const { return pid_; }

 private:
  std::string line() {
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, out_)) throw std::runtime_error("the site ended");
    std::string text(buffer);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::uint16_t port_ = 0;
};

// What the fleet tried, counted on the followers' side for an hour: the live channel's
// connection attempts and the /api/fila reads handed to the players' agents. The site counts
// what reached it; in a storm the two differ by what never got through (a connection that timed
// out in its TLS handshake, say).
enum Attempt { kLive, kRead, kAttemptKinds };
using Attempts = SlotCounts<kAttemptKinds, 3600 * 100>;

// Why reads got no answer, by the agent's failure text.
struct Failures {
  std::mutex mutex;
  std::map<std::string, unsigned> count;  // guarded by mutex
  void add(const std::string& text) {
    std::lock_guard lock(mutex);
    ++count[text.substr(0, 60)];
  }
  std::string most() {
    std::lock_guard lock(mutex);
    std::string text;
    for (const auto& [why, n] : count) text += "  " + std::to_string(n) + " × " + why + "\n";
    return text;
  }
};

// A player's HTTP agent, counting the /api/fila reads it is handed and why any failed.
class CountingAgent final : public HttpAgent {
 public:
  CountingAgent(std::unique_ptr<HttpAgent> inner, Attempts& attempts, Failures& failures)
      : inner_(std::move(inner)), attempts_(attempts), failures_(failures) {}
  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    const bool read = request.url.ends_with("/api/fila");
    if (read) attempts_.add(kRead);
    auto outcome = inner_->stream(request, sink);
    if (read && !outcome) failures_.add(outcome.error().text);
    return outcome;
  }

 private:
  std::unique_ptr<HttpAgent> inner_;
  Attempts& attempts_;
  Failures& failures_;
};

// One thread standing for the players' pages: tasks run in order, as on a window's main thread.
class Pages {
 public:
  Pages() : thread_([this](std::stop_token stop) { run(stop); }) {}
  ~Pages() {
    thread_.request_stop();
    ready_.notify_all();
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, stop, [this] { return !tasks_.empty(); });
      if (stop.stop_requested()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> tasks_;
  std::jthread thread_;
};

struct Fleet;

// One player's launcher, as far as the live queue goes.
struct Player {
  Player(Fleet& fleet, std::size_t index);
  // `acompanhar_fila`: a new generation, the running follower asked to stop, a new one started.
  void follow();
  // `parar_fila`.
  void stop() {
    ++state.geracao_fila;
    followers.request_stop();
  }

  Fleet& fleet;
  std::size_t index;
  KeyStore keys;
  std::unique_ptr<HttpAgent> agent;
  SiteClient site;
  LauncherState state;
  std::atomic<std::int64_t> reserved_at{-1};  // when its "fila" event with "reservada" came
  ThreadSet followers;                        // last: joined before the rest goes
};

// The players' server list: the main server only (built apart: GCC 12 warns about the
// aggregate's strings when it is built in place).
ServerListState::Settings server_settings(const std::filesystem::path& folder) {
  ServerListState::Settings settings;
  settings.folder = folder;
  settings.padrao = ServerEntry{"principal", "Morvala", "jogo.morvala.com.br", 1, false};
  settings.host_suffix = ".morvala.com.br";
  return settings;
}

struct Fleet {
  bool every_state = false;  // the page as it was: a new follower for every "aguardando"
  test::TempFolder folder;
  ServerListState servers{server_settings(folder / "servidores")};
  const TlsTrust trust{std::string(test::test_ca_pem())};
  std::string site_url;
  Attempts attempts;
  Failures failures;
  // Each connection attempt of the live channel begins by asking the proxy rule: this one
  // counts it and answers "direct".
  ProxyRule direct = [this](std::string_view) -> std::optional<ProxyChoice> {
    attempts.add(kLive);
    return std::nullopt;
  };
  Pages pages;
  std::vector<std::unique_ptr<Player>> players;
};

Player::Player(Fleet& f, std::size_t i)
    : fleet(f),
      index(i),
      keys(f.folder / ("jogador-" + std::to_string(i)), test::clear_protection()),
      agent(std::make_unique<CountingAgent>(fleet_agent(f.trust), f.attempts, f.failures)),
      site(f.site_url, *agent, keys) {
  if (!keys.save("frota-" + std::to_string(i))) throw std::runtime_error("key not saved");
}

void Player::follow() {
  const std::uint64_t geracao = ++state.geracao_fila;
  followers.request_stop();
  // What the page does with each "fila" event, on the page's thread.
  Emit emit = [this](const std::string& event, const json& payload) {
    if (event != "fila" || !payload.is_object()) return;
    const auto estado = payload.find("estado");
    if (estado == payload.end() || !estado->is_string()) return;
    if (*estado == "reservada") {
      reserved_at = now_ns();
      fleet.pages.post([this] { stop(); });
    } else if (*estado == "aguardando" && fleet.every_state) {
      fleet.pages.post([this] { follow(); });
    }
  };
  QueueFollower follower{.site = site,
                         .servers = fleet.servers,
                         .state = state,
                         .clock = system_clock(),
                         .trust = fleet.trust,
                         .report = queue_events(state, std::move(emit)),
                         .geracao = geracao,
                         .proxy = fleet.direct};
  followers.start(
      [follower = std::move(follower)](std::stop_token stop) { follow_queue(follower, stop); });
}

// The process's resident memory (kB) and its CPU time (ns) so far.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}
std::int64_t cpu_ns(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return (utime + stime) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}
std::size_t threads_of_self() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") {
      std::size_t n = 0;
      status >> n;
      return n;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Players holding a live connection, as the site counts them.
std::size_t connected(SiteProcess& site) {
  std::size_t players = 0, open = 0;
  std::sscanf(site.ask("abertas").c_str(), "abertas %zu %zu", &players, &open);
  return players;
}
bool wait_connected(SiteProcess& site, std::size_t count, std::chrono::seconds limit) {
  const auto until = Steady::now() + limit;
  while (connected(site) < count) {
    if (Steady::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Peaks {
  unsigned tcp = 0, tls = 0, upgrades = 0, reads = 0, estado = 0;
  unsigned total_tcp = 0, total_tls = 0, total_upgrades = 0, total_reads = 0, total_estado = 0;
};
Peaks peaks(SiteProcess& site, std::int64_t from, std::int64_t to) {
  Peaks p;
  std::sscanf(site.ask("pico " + std::to_string(from) + " " + std::to_string(to)).c_str(),
              "pico %u %u %u %u %u %u %u %u %u %u", &p.tcp, &p.tls, &p.upgrades, &p.reads,
              &p.estado, &p.total_tcp, &p.total_tls, &p.total_upgrades, &p.total_reads,
              &p.total_estado);
  return p;
}

void row(const char* figure, const std::string& value, const std::string& goal) {
  std::printf("  %-58s %14s   %s\n", figure, value.c_str(), goal.c_str());
}
std::string number(double value, int decimals = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

int run(std::size_t count, bool every_state) {
  // Each follower holds a socket, and the site one per follower too.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  SiteProcess site(count);
  Fleet fleet;
  fleet.every_state = every_state;
  fleet.site_url = "https://127.0.0.1:" + std::to_string(site.port());
  for (std::size_t i = 0; i < count; ++i) {
    fleet.players.push_back(std::make_unique<Player>(fleet, i));
  }
  std::printf("fleet of %zu followers against the stand-in site on 127.0.0.1:%u; page: %s\n", count,
              site.port(),
              every_state ? "a new follower for every \"aguardando\" it draws (--cada-estado)"
                          : "one follower, started for states drawn from elsewhere");
  std::fflush(stdout);

  // Every player reads the queue once, as the join's answer would, a few at a time.
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> readers;
    for (int t = 0; t < 16; ++t) {
      readers.emplace_back([&] {
        for (std::size_t i = next++; i < count; i = next++) {
          (void)fleet.players[i]->site.request(Method::get, "/api/fila", std::nullopt, true);
        }
      });
    }
  }

  // Everyone joins: the page draws "aguardando" from the join's answer and follows.
  const long base_kb = resident_kb();
  const std::size_t base_threads = threads_of_self();
  const auto joined_at = now_ns();
  for (auto& p : fleet.players) p->follow();
  if (!wait_connected(site, count, 120s)) {
    std::fprintf(stderr, "only %zu of %zu connected\n", connected(site), count);
    return 1;
  }
  const double join_s = seconds_between(joined_at, now_ns());

  // At rest.
  std::this_thread::sleep_for(3s);
  const int rest_s = 20;
  const auto rest_from = now_ns();
  const auto own_before = cpu_ns(getpid());
  const auto site_before = cpu_ns(site.pid());
  std::this_thread::sleep_for(std::chrono::seconds(rest_s));
  const auto rest_to = now_ns();
  const double own_core = static_cast<double>(cpu_ns(getpid()) - own_before) /
                          static_cast<double>(rest_to - rest_from) * 100.0;
  const double site_core = static_cast<double>(cpu_ns(site.pid()) - site_before) /
                           static_cast<double>(rest_to - rest_from) * 100.0;
  const long rest_kb = resident_kb();
  const double per_follower_kib =
      static_cast<double>(rest_kb - base_kb) / static_cast<double>(count);
  const std::size_t rest_threads = threads_of_self() - base_threads;

  // The push wave: a new position to all N every 5 s for a minute.
  const int waves = 12;
  unsigned most_new = 0, all_new = 0, most_tried = 0, all_tried = 0;
  for (int w = 0; w < waves; ++w) {
    const auto from = now_ns();
    site.ask("onda " + std::to_string(900 - w));
    std::this_thread::sleep_for(5s);
    const Peaks p = peaks(site, from, now_ns());
    most_new = std::max(most_new, p.total_upgrades);
    all_new += p.total_upgrades;
    const unsigned tried = fleet.attempts.peak(kLive, from, now_ns()).second;
    most_tried = std::max(most_tried, tried);
    all_tried += tried;
  }
  if (!wait_connected(site, count, 60s)) std::fprintf(stderr, "not all back after the waves\n");

  // A push in the gap of a replaced connection.
  Player& chosen = *fleet.players[count / 2];
  site.ask("armar " + std::to_string(chosen.index));
  chosen.reserved_at = -1;
  fleet.pages.post([&chosen] { chosen.follow(); });
  std::int64_t pushed = -1;
  const auto gap_until = Steady::now() + 120s;
  while (Steady::now() < gap_until && chosen.reserved_at.load() < 0) {
    std::this_thread::sleep_for(10ms);
  }
  std::sscanf(site.ask("vez").c_str(), "vez %ld", &pushed);
  const std::int64_t reserved = chosen.reserved_at.load();
  const std::string gap = pushed < 0 ? std::string("no push")
                          : reserved < 0
                              ? std::string("> 120 s")
                              : number(seconds_between(pushed, reserved) * 1000.0, 0) + " ms";
  // The player joins again and follows, as the page would after its game.
  site.ask("aguardar " + std::to_string(chosen.index) + " 900");
  fleet.pages.post([&chosen] { chosen.follow(); });
  if (!wait_connected(site, count, 60s)) std::fprintf(stderr, "not all back after the gap\n");
  std::this_thread::sleep_for(2s);

  // The site restarts.
  std::int64_t dropped_at = 0;
  std::size_t closed = 0;
  std::sscanf(site.ask("reiniciar 2000").c_str(), "ok %zu %ld", &closed, &dropped_at);
  std::this_thread::sleep_for(500ms);  // the drops reach every follower
  const bool back = wait_connected(site, count, 120s);
  const auto all_back = now_ns();
  std::this_thread::sleep_for(2s);  // what still comes after
  const Peaks restart = peaks(site, dropped_at, now_ns());
  const auto tried_live = fleet.attempts.peak(kLive, dropped_at, now_ns());
  const auto tried_reads = fleet.attempts.peak(kRead, dropped_at, now_ns());

  std::printf("\n  %-58s %14s   %s\n", "figure", "this run", "goal");
  row("followers connected after the join (s)", number(join_s, 1), "-");
  row("at rest: followers' process, CPU (% of a core)", number(own_core, 2), "< 5 for the fleet");
  row("at rest: site's process, CPU (% of a core)", number(site_core, 2), "-");
  row("at rest: memory per follower (KiB, resident)", number(per_follower_kib, 1), "< 64");
  row("at rest: threads per follower", number(static_cast<double>(rest_threads) / count, 2), "-");
  row("push wave: live connections tried per wave, most (of 12)", std::to_string(most_tried),
      "0 (before: N)");
  row("push wave: live connections tried per wave, mean", number(all_tried / double(waves), 1),
      "0 (before: N)");
  row("push wave: new live connections at the site per wave, most", std::to_string(most_new), "-");
  row("push wave: new live connections at the site per wave, mean",
      number(all_new / double(waves), 1), "-");
  row("push in a connection's gap: until its \"fila\" event", gap, "<= 1 s (before: 60 s)");
  row("restart: connections closed by the site", std::to_string(closed), "-");
  row("restart: live connections tried in any one second, most", std::to_string(tried_live.first),
      "<= N/4 = " + std::to_string(count / 4));
  row("restart: /api/fila reads sent in any one second, most", std::to_string(tried_reads.first),
      "<= N/4 = " + std::to_string(count / 4));
  row("restart: live connections / reads tried in all",
      std::to_string(tried_live.second) + " / " + std::to_string(tried_reads.second), "-");
  row("restart: live upgrades at the site in any one second, most",
      std::to_string(restart.upgrades), "-");
  row("restart: /api/fila reads at the site in any one second, most", std::to_string(restart.reads),
      "-");
  row("restart: TCP connections in any one second, most", std::to_string(restart.tcp), "-");
  row("restart: TLS handshakes in any one second, most", std::to_string(restart.tls), "-");
  row("restart: upgrades / reads at the site in all",
      std::to_string(restart.total_upgrades) + " / " + std::to_string(restart.total_reads), "-");
  row("restart: until all N hold a live connection (s)",
      back ? number(seconds_between(dropped_at, all_back), 1) : std::string("> 120"),
      "<= 2 x 5 + 1 = 11");
  if (const std::string why = fleet.failures.most(); !why.empty()) {
    std::printf("\n  reads that got no answer, by reason:\n%s", why.c_str());
  }
  std::fflush(stdout);

  for (auto& p : fleet.players) p->stop();
  fleet.players.clear();
  return 0;
}

}  // namespace
}  // namespace morvala::bench

int main(int argc, char** argv) {
  bool every_state = false;
  std::size_t count = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cada-estado") {
      every_state = true;
    } else if (const long n = std::atol(arg.c_str()); n > 0) {
      count = static_cast<std::size_t>(n);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return morvala::bench::run(count, every_state);
}
