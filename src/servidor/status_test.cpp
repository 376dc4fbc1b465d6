/*
 * Checks the two halves of a server status separately: the probe of the game port and the reading
 * of the masterlist. The text readers run on tables of inputs, with wall time passed in, so ages
 * are exact. The probe talks to a `TcpPeer` on the loopback address that answers, closes or stays
 * silent, and what the peer received is compared byte for byte. The masterlist request goes to a
 * local HTTP server, where both the result and the headers sent are checked.
 */
#include "servidor/status.h"

#include <gtest/gtest.h>

#include "status_test_support.h"
#include "tcp_peer.h"
#include "test_agent.h"
#include "test_clock.h"
#include "test_server.h"

namespace morvala {

// Shows a missing count as null, so a failure message tells it from a count of 0. It must stay in
// the namespace of `MasterlistMatch` for GoogleTest to find it.
void PrintTo(const MasterlistMatch& m, std::ostream* out) {
  *out << "{jogadores " << (m.jogadores ? std::to_string(*m.jogadores) : "null") << ", maximo "
       << (m.maximo ? std::to_string(*m.maximo) : "null") << ", fresco " << m.fresco << "}";
}

namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;
using test::masterlist_entry;
using test::Reply;
using test::TcpPeer;
using test::TestServer;
using test::utc_text;

const std::string kHttpOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

// The exact bytes the probe must send. The port belongs in `Host` because the peer listens on a
// port that differs from HTTP's default.
std::string probe_request(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\n\r\n";
}

// A clock whose monotonic time moves on by `step` each time it is read.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Duration step) : step_(step) {}
  // Adds before returning, so the first reading is one step past zero and two consecutive readings
  // differ by exactly one step. The method is const in the interface, hence the mutable `at_`,
  // which has no lock: use this clock from one thread at a time.
  std::chrono::steady_clock::time_point now() const override { return at_ += step_; }
  system_clock::time_point wall() const override { return system_clock::now(); }
  bool sleep_for(Duration, std::stop_token) override { return true; }

 private:
  Duration step_;
  mutable std::chrono::steady_clock::time_point at_{};
};

TEST(Status, ReadingTheSocketAddress) {
  struct Case {
    const char* text;
    std::optional<std::array<std::uint8_t, 4>> address;
    std::uint16_t port = 0;
  };
  // The reader takes the whole text or nothing: a space at either end, a missing part, an empty
  // port or a leading zero as in `010` refuses it. Both ends of each range are covered, with 255
  // and 65535 accepted, 256 and 65536 refused.
  const Case cases[] = {
      {"127.0.0.1:27014", std::array<std::uint8_t, 4>{127, 0, 0, 1}, 27014},
      {"0.0.0.0:0", std::array<std::uint8_t, 4>{0, 0, 0, 0}, 0},
      {"255.255.255.255:65535", std::array<std::uint8_t, 4>{255, 255, 255, 255}, 65535},
      {"jogo.morvala.com.br:27014", std::nullopt},
      {"256.0.0.1:1", std::nullopt},
      {"10.0.0:1", std::nullopt},
      {"10.0.0.1.2:1", std::nullopt},
      {"010.0.0.1:1", std::nullopt},
      {"10.0.0.1:65536", std::nullopt},
      {"10.0.0.1:", std::nullopt},
      {"10.0.0.1", std::nullopt},
      {" 10.0.0.1:1", std::nullopt},
      {"10.0.0.1:1 ", std::nullopt},
      {"::1:27014", std::nullopt},
      {"[::1]:27014", std::nullopt},
      {"10.0.0.-1:1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto endpoint = ler_endereco(c.text);
    // Has to be an ASSERT: past this line a present endpoint implies a present expected address,
    // which makes `*c.address` below valid.
    ASSERT_EQ(endpoint.has_value(), c.address.has_value());
    if (!endpoint) continue;
    EXPECT_EQ(endpoint->address, *c.address);
    EXPECT_EQ(endpoint->port, c.port);
  }
}

TEST(Status, ReadingTheHeartbeatTime) {
  // In seconds all along: year 26 in nanoseconds would not fit.
  const auto at = [](std::chrono::year_month_day day, std::chrono::seconds time = {}) {
    return (std::chrono::sys_seconds{sys_days{day}} + time).time_since_epoch().count();
  };
  using std::chrono::year;
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // Out-of-range fields carry over instead of failing. Month 99 is eight years and three months,
  // so 2026 becomes March 2034; month 0 is December 2025 and month -9 is March 2025. 30 February
  // 2026 runs two days past the 28th, to 2 March, and hour -1 is 23:00 the day before. An offset
  // such as `+03:00` lies after byte 19 and does not shift the result. A space inside a field, or
  // a sign without digits, gives nothing.
  const Case cases[] = {
      {"2026-12-14T10:20:30", at(year{2026} / 12 / 14, 10h + 20min + 30s)},
      {"2026-12-14T10:20:30.123456Z", at(year{2026} / 12 / 14, 10h + 20min + 30s)},
      {"2026-12-14T10:20:30+03:00", at(year{2026} / 12 / 14, 10h + 20min + 30s)},
      {"2026/12/14 10.20.30", at(year{2026} / 12 / 14, 10h + 20min + 30s)},
      {"1970-01-01T00:00:00", 0},
      {"1969-12-31T23:59:59", -1},
      {"2026-13-01T00:00:00", at(year{2027} / 1 / 1)},
      // Months past the next February carry whole years too.
      {"2026-15-01T00:00:00", at(year{2027} / 3 / 1)},
      {"2026-27-01T00:00:00", at(year{2028} / 3 / 1)},
      {"2026-99-31T00:00:00", at(year{2034} / 3 / 31)},
      {"2026-00-01T00:00:00", at(year{2025} / 12 / 1)},
      {"2026--9-01T00:00:00", at(year{2025} / 3 / 1)},
      {"2026-02-30T00:00:00", at(year{2026} / 3 / 2)},
      {"2026-12-14T-1:00:00", at(year{2026} / 12 / 13, 23h)},
      {"2026-12-14T00:00:60", at(year{2026} / 12 / 14, 60s)},
      {"+026-12-14T00:00:00", at(year{26} / 12 / 14)},
      {"2026-12-14T10:20:3", std::nullopt},  // 18 characters
      {"", std::nullopt},
      {"2026-1X-14T10:20:30", std::nullopt},
      {"2026-12-14T10:20: 3", std::nullopt},
      {"2026-12-14T10:20:+ ", std::nullopt},
      {"2026-12-14T10:20:3\xC3\xA9", std::nullopt},  // a two-byte letter at 18
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ler_last_ping(c.text), c.seconds);
  }
}

TEST(Status, ReadingTheMasterlist) {
  const system_clock::time_point agora = sys_days{std::chrono::year{2026} / 12 / 14} + 15h;
  // A negative age gives a heartbeat in the future. The suffix lands after the 19 bytes that are
  // read, for fractions and offsets.
  const auto ago = [&](std::chrono::seconds age, const std::string& suffix = "") {
    return utc_text(agora - age, suffix);
  };
  const std::string ip = "203.0.113.7";
  // Port and counts are JSON values, not integers, so a case can pass a text, a fraction or null
  // in their place.
  const auto entry = [&](json port, json current, json max, json ping) {
    return masterlist_entry(ip, std::move(port), std::move(current), std::move(max),
                            std::move(ping));
  };
  struct Case {
    const char* name;
    std::string body;
    MasterlistMatch expected;
    system_clock::time_point when;
  };
  // Names the array type outright, so a single element still becomes a list of one and not the
  // element itself.
  const auto list = [](std::initializer_list<json> elements) {
    return json(json::array_t(elements)).dump();
  };
  const MasterlistMatch none;
  // 119 s is fresh and 120 s is not. The `+05:00` case stays fresh because the offset is ignored;
  // applied, it would make the heartbeat five hours older. An unreadable heartbeat costs freshness
  // but not the counts. 4294967296 is one past 32 bits and becomes null, while 4294967295 fits.
  // With the clock at -1 s the age would be 0, yet a time before 1970 is not accepted as fresh. A
  // port written as 27014.0 is not an integer and does not match.
  const std::vector<Case> cases = {
      {"heartbeat 60 s old", list({entry(27014, 12, 64, ago(60s))}), {12, 64, true}, agora},
      {"heartbeat 121 s old", list({entry(27014, 12, 64, ago(121s))}), {12, 64, false}, agora},
      {"heartbeat 119 s old", list({entry(27014, 1, 2, ago(119s))}), {1, 2, true}, agora},
      {"heartbeat 120 s old", list({entry(27014, 1, 2, ago(120s))}), {1, 2, false}, agora},
      {"heartbeat in the future", list({entry(27014, 1, 2, ago(-3600s))}), {1, 2, true}, agora},
      {"fraction and Z", list({entry(27014, 1, 2, ago(60s, ".123Z"))}), {1, 2, true}, agora},
      {"offset", list({entry(27014, 1, 2, ago(60s, "+05:00"))}), {1, 2, true}, agora},
      {"18 characters", list({entry(27014, 1, 2, ago(0s).substr(0, 18))}), {1, 2, false}, agora},
      {"no heartbeat", list({entry(27014, 1, 2, nullptr)}), {1, 2, false}, agora},
      {"heartbeat not a text", list({entry(27014, 1, 2, 1765720800)}), {1, 2, false}, agora},
      {"clock before 1970",
       list({entry(27014, 1, 2, "1969-12-31T23:59:59")}),
       {1, 2, false},
       system_clock::time_point(-1s)},
      {"listed under the host name",
       list({masterlist_entry("jogo.morvala.com.br", 27014, 1, 2, ago(0s))}), none, agora},
      {"listed under another port", list({entry(27015, 1, 2, ago(0s))}), none, agora},
      {"port as a text", list({entry("27014", 1, 2, ago(0s))}), none, agora},
      {"port with a fraction", list({entry(27014.0, 1, 2, ago(0s))}), none, agora},
      {"two entries: the first decides",
       list({entry(27014, 1, 2, ago(500s)), entry(27014, 3, 4, ago(0s))}),
       {1, 2, false},
       agora},
      {"other elements before the match",
       list({json("x"), json::array(), masterlist_entry(ip, 1, 9, 9, ago(0s)),
             json{{"ip", 7}, {"port", 27014}}, entry(27014, 5, 6, ago(0s))}),
       {5, 6, true},
       agora},
      {"counts that are not non-negative integers",
       list({entry(27014, -1, 2.5, ago(0s))}),
       {std::nullopt, std::nullopt, true},
       agora},
      {"counts as texts",
       list({entry(27014, "3", nullptr, ago(0s))}),
       {std::nullopt, std::nullopt, true},
       agora},
      {"counts past 32 bits",
       list({entry(27014, 4294967296, 4294967295, ago(0s))}),
       {std::nullopt, 4294967295u, true},
       agora},
      {"zero players", list({entry(27014, 0, 0, ago(0s))}), {0, 0, true}, agora},
      {"an object, not a list", entry(27014, 1, 2, ago(0s)).dump(), none, agora},
      {"not JSON", "<html>masterlist</html>", none, agora},
      {"trailing garbage", list({entry(27014, 1, 2, ago(0s))}) + "]", none, agora},
      {"empty body", "", none, agora},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ler_masterlist(c.body, ip, 27014, c.when), c.expected);
  }
}

TEST(Status, ProbeOfTheGamePort) {
  struct Case {
    const char* name;
    TcpPeer::Options peer;
    bool ok;
  };
  // Success depends on the first five bytes being exactly `HTTP/`, in capitals; status and headers
  // are not needed. Four bytes followed by a close are too few.
  const Case cases[] = {
      {"answers HTTP", {.mode = TcpPeer::Mode::answer, .answer = kHttpOk}, true},
      {"answers just the five bytes", {.mode = TcpPeer::Mode::answer, .answer = "HTTP/"}, true},
      {"answers something else",
       {.mode = TcpPeer::Mode::answer, .answer = "SSH-2.0-OpenSSH_9.2\r\n"},
       false},
      {"answers in lower case", {.mode = TcpPeer::Mode::answer, .answer = "http/1.1 200"}, false},
      {"answers four bytes", {.mode = TcpPeer::Mode::answer, .answer = "HTTP"}, false},
      {"closes without answering", {.mode = TcpPeer::Mode::answer, .answer = ""}, false},
      {"closes at once", {.mode = TcpPeer::Mode::close}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer(c.peer);
    // The namespace is spelled out because the using declaration above makes plain `system_clock`
    // mean the `std::chrono` type here.
    const auto ms = sondar("127.0.0.1", peer.port(), morvala::system_clock());
    EXPECT_EQ(ms.has_value(), c.ok);
    if (ms) {
      EXPECT_LT(*ms, 4000u);
    }
    // In close mode the peer may hang up before reading, so its record of the request is checked
    // for answering peers only.
    if (c.peer.mode == TcpPeer::Mode::answer) {
      ASSERT_TRUE(peer.wait_for([&] {
        return peer.connections() == 1 && peer.received()[0] == probe_request(peer.port());
      })) << (peer.connections() ? peer.received()[0] : "no connection");
    }
  }
  EXPECT_FALSE(sondar("127.0.0.1", test::unused_port(), morvala::system_clock()));
}

TEST(Status, ProbeTimeRunsFromBeforeConnectingToTheEndOfTheRead) {
  TcpPeer peer({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  // The two readings are 1234 ms and 2468 ms, so their difference is 1234. A third reading in
  // between would double the result and fail the test.
  const SteppingClock clock(1234ms);  // read once before and once after
  EXPECT_EQ(sondar("127.0.0.1", peer.port(), clock), 1234u);
}

// `localhost` is refused too, though it could be resolved: `sondar` takes IPv4 text and leaves
// names to `HostCache`. That nothing was sent is shown by the last probe, which must be the one
// connection the peer has counted.
TEST(Status, ProbeOfANameThatDidNotResolveSendsNothing) {
  TcpPeer peer({.mode = TcpPeer::Mode::answer, .answer = kHttpOk});
  EXPECT_FALSE(sondar("jogo.morvala.com.br", peer.port(), morvala::system_clock()));
  EXPECT_FALSE(sondar("localhost", peer.port(), morvala::system_clock()));
  // A probe that does connect shows up as the first connection the peer saw.
  EXPECT_TRUE(sondar("127.0.0.1", peer.port(), morvala::system_clock()));
  ASSERT_TRUE(peer.wait_for([&] { return peer.connections() >= 1; }));
  EXPECT_EQ(peer.connections(), 1u);
  EXPECT_EQ(peer.received()[0], probe_request(peer.port()));
}

// Runs for about four real seconds, the probe's read limit. The peer has had the request since the
// start of that wait, so its record is compared without `wait_for`.
TEST(Status, ProbeOfASilentServerFailsAtItsReadLimit) {
  TcpPeer peer({.mode = TcpPeer::Mode::silent});
  EXPECT_FALSE(sondar("127.0.0.1", peer.port(), morvala::system_clock()));
  EXPECT_EQ(peer.received(), std::vector<std::string>{probe_request(peer.port())});
}

TEST(Status, ProbeEndsWhenStopped) {
  TcpPeer peer({.mode = TcpPeer::Mode::silent});
  std::stop_source stop;
  // The outer optional tells whether `sondar` returned, the inner one whether it measured a time.
  // It is declared before the thread, as are the peer and the stop source, so an early return
  // joins the thread before they are destroyed.
  std::optional<std::optional<std::uint32_t>> result;
  std::jthread probe([&] {
    result = sondar("127.0.0.1", peer.port(), morvala::system_clock(), stop.get_token());
  });
  // Waits for the request to arrive, so the stop falls while the probe is waiting for an answer
  // and not before it has connected.
  ASSERT_TRUE(peer.wait_for([&] {
    const auto received = peer.received();
    return !received.empty() && received[0] == probe_request(peer.port());
  }));
  stop.request_stop();
  // The join comes before `result` is read, which orders the thread's write before the checks
  // below.
  probe.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

using test::agent;

TEST(Status, MasterlistRequest) {
  const system_clock::time_point agora = sys_days{std::chrono::year{2026} / 12 / 14};
  test::TestClock clock;
  // Freshness is judged by this clock's wall time, so the heartbeat, written 30 s earlier, is
  // fresh whatever the real date.
  clock.set_wall(agora);
  const std::string body =
      json::array({masterlist_entry("127.0.0.1", 27014, 7, 64, utc_text(agora - 30s))}).dump();
  struct Case {
    const char* name;
    Reply reply;
    MasterlistMatch expected;
  };
  // The error replies carry the same valid body as the good one, so it is the status alone that
  // empties the result. The content type is not looked at, and a body cut short counts as a failed
  // request.
  const Case cases[] = {
      {"answered", Reply::json(200, body), {7, 64, true}},
      {"answered without a JSON type", Reply{.status = 200, .body = body}, {7, 64, true}},
      {"server error", Reply::json(500, body), {}},
      {"not found", Reply::json(404, body), {}},
      {"cut in the middle",
       Reply{.status = 200, .body = body, .action = Reply::Action::truncate},
       {}},
      {"closed without an answer", Reply{.action = Reply::Action::close}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer masterlist;
    masterlist.on("GET", "/api/v1/servers", c.reply);
    const std::string url = masterlist.url() + "/api/v1/servers";
    EXPECT_EQ(consultar_masterlist(agent(), url, "127.0.0.1", 27014, clock), c.expected);
    const auto requests = masterlist.requests();
    ASSERT_FALSE(requests.empty());
    const auto& request = requests.front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/v1/servers");
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Accept").value_or("*/*"), "*/*");
  }
  // Nobody listens on this port, so the connection fails, and the result is the empty match
  // instead of an error.
  EXPECT_EQ(consultar_masterlist(agent(),
                                 "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/x",
                                 "127.0.0.1", 27014, clock),
            MasterlistMatch{});
}

}  // namespace
}  // namespace morvala
