/*
 * Drives the HTTP agent against a TestServer and checks what callers depend on: the head comes
 * before the body, limits and stop requests end a transfer, and the sink can end it early. One
 * test needs no network and feeds header values straight to HttpHead. Failures come in two shapes.
 * Without a status line the outcome holds an error; once a status has arrived it holds a value
 * whose complete flag is false, with the reason beside it.
 */
#include "platform/http_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "file_host.h"
#include "pattern.h"
#include "temp_folder.h"
#include "test_agent.h"
#include "test_server.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::TestServer;

using test::agent;

// Byte i is (i * 31 + 7) % 251, so the bytes start 7, 38, 69. The sequence repeats after 251
// bytes, a prime, so it never lines up with power-of-two buffers and a lost or swapped piece shows
// up in the comparison.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) % 251);
  return bytes;
}

TEST(HttpAgent, BodyArrivesInPiecesAfterTheHead) {
  TestServer server;
  const std::string body = pattern(3 * 1024 * 1024);
  server.on("GET", "/arquivo", Reply{.status = 200, .headers = {{"X-Teste", "sim"}}, .body = body});

  std::vector<std::string> order;
  std::string received;
  std::size_t pieces = 0;
  HttpHead head;
  const HttpSink sink{
      .on_head =
          [&](const HttpHead& h) {
            head = h;
            order.push_back("head");
            return true;
          },
      .on_data =
          [&](std::string_view piece) {
            // Records only a change of kind, so hundreds of pieces still leave {"head", "data"}.
            // back() needs an earlier entry, which exists because the agent delivers the head
            // before it passes on the first piece.
            if (order.back() != "data") order.push_back("data");
            received.append(piece);
            ++pieces;
            return true;
          },
  };
  const auto outcome = agent().stream({.url = server.url() + "/arquivo"}, sink);
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_TRUE(outcome->complete);
  EXPECT_EQ(outcome->head.status, 200);
  // Sent as X-Teste and asked for in lower case: names match whatever their case.
  EXPECT_EQ(head.header("x-teste"), "sim");
  EXPECT_EQ(head.content_length(), body.size());
  EXPECT_EQ(order, (std::vector<std::string>{"head", "data"}));
  EXPECT_GT(pieces, 1u);
  // A plain EXPECT_TRUE keeps a mismatch from printing megabytes of binary text.
  EXPECT_TRUE(received == body);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::uint64_t memory_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoull skips the blanks after the colon and stops at the unit, so "VmRSS:   1234 kB" gives
    // 1234.
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1));
  }
  // Also the result where /proc does not exist, as the stream then yields no line.
  return 0;
}

// The numbers a download reads from an answer's head: only a value written whole, in the form
// each header has, and within 64 bits.
TEST(HttpHead, LengthAndRangeNumbersAreReadOnlyFromTheirWholeForm) {
  using Number = std::optional<std::uint64_t>;
  // Each value is tried under both headers. Start and total are read independently, so a damaged
  // range can still give one of them: "bytes 5-/10" has start 5 and total 10 but no whole range.
  // Rows that leave out the last field expect none.
  struct Case {
    const char* value;
    Number length;  // as Content-Length
    Number start;   // as Content-Range
    Number total;
    std::optional<ContentRange> whole = {};  // as Content-Range, all three numbers
  } const cases[] = {
      {"123", 123, {}, {}},
      {"", {}, {}, {}},
      {"12a", {}, {}, {}},
      {"+1", {}, {}, {}},
      {" 1", {}, {}, {}},
      {"18446744073709551615", 18446744073709551615ull, {}, {}},
      {"18446744073709551616", {}, {}, {}},
      {"bytes 10-20/30", {}, 10, 30, ContentRange{10, 20, 30}},
      {"bytes 0-0/1", {}, 0, 1, ContentRange{0, 0, 1}},
      {"bytes 500-999/239704707", {}, 500, 239704707, ContentRange{500, 999, 239704707}},
      {"bytes 5-/10", {}, 5, 10},
      {"bytes 5+9/10", {}, {}, 10},
      {"bytes 5-9/10 ", {}, 5, {}},
      {"bytes 5--9/10", {}, 5, 10},
      {"bytes */30", {}, {}, 30},
      {"bytes 10-20/*", {}, 10, {}},
      {"bytes 10-20/30x", {}, 10, {}},
      {"bytes 10-20", {}, 10, {}},
      {"bytes 10", {}, {}, {}},
      {"bytes -5/9", {}, {}, 9},
      {"bytes 18446744073709551616-1/2", {}, {}, 2},
      {"bytes 1-2/18446744073709551616", {}, 1, {}},
      {"bits 1-2/3", {}, {}, {}},
      {"Bytes 1-2/3", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The header name is in lower case here and in mixed case below, so both spellings are
    // covered. The values skip the agent's trimming, which is why " 1" is refused.
    const HttpHead length{.status = 200, .headers = {{"content-length", c.value}}};
    EXPECT_EQ(length.content_length(), c.length);
    const HttpHead range{.status = 206, .headers = {{"Content-Range", c.value}}};
    EXPECT_EQ(range.range_start(), c.start);
    EXPECT_EQ(range.range_total(), c.total);
    EXPECT_TRUE(range.content_range() == c.whole);
  }
  // A missing header must read as no value, not as zero, which would be a valid length or start.
  EXPECT_EQ(HttpHead{.status = 200}.content_length(), std::nullopt);
  EXPECT_EQ(HttpHead{.status = 206}.range_start(), std::nullopt);
  EXPECT_EQ(HttpHead{.status = 206}.range_total(), std::nullopt);
  EXPECT_EQ(HttpHead{.status = 206}.content_range(), std::nullopt);
}

TEST(HttpAgent, HundredsOfMebibytesStreamToAFileWithFlatMemory) {
  constexpr std::uint64_t kSize = 256ull << 20;
  test::TempFolder folder;
  TestServer server;
  server.on("GET", "/cliente.zip", Reply::streamed({.size = kSize}));
  // Taken once the server is up, so its own memory belongs to the baseline.
  const std::uint64_t before = memory_kib("VmRSS");

  std::ofstream out(folder / "cliente.zip", std::ios::binary);
  std::uint64_t written = 0;
  const auto outcome =
      agent().stream({.url = server.url() + "/cliente.zip", .limits = {.between_reads = 30s}},
                     HttpSink{.on_data = [&](std::string_view piece) {
                       out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                       written += piece.size();
                       // A failed write turns the stream false, which ends the transfer instead of
                       // downloading the rest for nothing.
                       return static_cast<bool>(out);
                     }});
  // Flushes what is still buffered; the hash below reads the file from disk.
  out.close();
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_TRUE(outcome->complete);
  EXPECT_EQ(written, kSize);
  EXPECT_EQ(test::file_sha256(folder / "cliente.zip"), test::pattern_sha256(kSize));
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer keeps freed memory aside: RSS grows anyway
  // VmHWM is the peak, so a buffer already freed by now still counts. Allowed growth is 48 MiB
  // against a body of 256 MiB.
  EXPECT_LT(memory_kib("VmHWM"), before + 48 * 1024) << "the body was held in memory";
#else
  static_cast<void>(before);
#endif
}

TEST(HttpAgent, RangeRequestsResumeAFileAndAStallTripsTheBetweenReadsLimit) {
  constexpr std::uint64_t kSize = 1 << 20;
  TestServer server;
  server.on("GET", "/cliente.zip", test::file_host({.size = kSize}));
  // An open range from byte 1000 of 1048576 leaves 1047576 bytes, compared with the pattern from
  // that same offset.
  const auto rest =
      fetch(agent(), {.url = server.url() + "/cliente.zip", .headers = {{"Range", "bytes=1000-"}}});
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->status, 206);
  EXPECT_TRUE(rest->body == test::pattern_bytes(1000, kSize - 1000));

  server.on("GET", "/parado", test::file_host({.size = kSize, .stall_after = 100000}));
  std::uint64_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto stalled =
      agent().stream({.url = server.url() + "/parado", .limits = {.between_reads = 400ms}},
                     HttpSink{.on_data = [&](std::string_view piece) {
                       got += piece.size();
                       return true;
                     }});
  // Comes before the checks because a failing ASSERT returns from the test and would skip it.
  server.release_stalls();
  ASSERT_TRUE(stalled);  // the status line came: the body is what broke off
  EXPECT_FALSE(stalled->complete);
  // stopped is kept for the stop token; a tripped limit shows only through complete and error.
  EXPECT_FALSE(stalled->stopped);
  EXPECT_FALSE(stalled->error.empty());
  EXPECT_GE(got, 100000u);
  EXPECT_LT(got, kSize);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(HttpAgent, EmptyBodyStillDeliversTheHead) {
  TestServer server;
  // A 204 has no body, so the body callback never runs and the head has to be delivered after the
  // transfer ends.
  server.on("GET", "/vazio", Reply{.status = 204});
  int heads = 0;
  const auto outcome =
      agent().stream({.url = server.url() + "/vazio"}, HttpSink{.on_head = [&](const HttpHead& h) {
                       // Counts only heads with the right status, so a total of 1 proves both the
                       // status and the single delivery.
                       heads += h.status == 204;
                       return true;
                     }});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(heads, 1);
}

TEST(HttpAgent, StopTokenEndsAWaitingRequestAtOnce) {
  TestServer server;
  server.on("GET", "/parado", Reply{.action = Reply::Action::hang});
  std::stop_source stop;
  // stream blocks its caller, so the stop must come from another thread. The pause lets the
  // request get under way; an earlier stop would be caught before the transfer even starts.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto outcome =
      agent().stream({.url = server.url() + "/parado", .stop = stop.get_token()}, HttpSink{});
  const auto took = std::chrono::steady_clock::now() - start;
  // Must precede the ASSERT: returning from the test with a joinable thread would call
  // std::terminate.
  stopper.join();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().stopped);
  EXPECT_LT(took, 2s);
}

TEST(HttpAgent, SinkCanEndTheTransferMidway) {
  TestServer server;
  server.on("GET", "/grande", Reply{.body = pattern(4 * 1024 * 1024)});
  std::size_t got = 0;
  const auto outcome = agent().stream({.url = server.url() + "/grande"},
                                      HttpSink{.on_data = [&](std::string_view piece) {
                                        got += piece.size();
                                        // The piece that crosses 100000 is still counted, so got
                                        // ends somewhat above that figure but far below the full 4
                                        // MiB.
                                        return got < 100000;
                                      }});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->complete);
  EXPECT_TRUE(outcome->stopped_by_sink);
  EXPECT_LT(got, 4u * 1024 * 1024);
}

TEST(HttpAgent, LimitsEndSilentServers) {
  // The first case is ended by the agent's own loop, whose idle clock starts with the request, so
  // waiting for the first byte counts too. The second is ended by libcurl's overall timeout.
  // Neither gets a status line, so both are errors.
  struct Case {
    const char* name;
    Reply reply;
    HttpLimits limits;
  };
  const Case cases[] = {
      {"between reads", Reply{.delay = 3s}, {.between_reads = 300ms}},
      {"overall", Reply{.action = Reply::Action::hang}, {.overall = 300ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on("GET", "/lento", c.reply);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome =
        agent().stream({.url = server.url() + "/lento", .limits = c.limits}, HttpSink{});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(outcome.error().stopped);
    EXPECT_FALSE(outcome.error().text.empty());
    // Shorter than the 3 s delay of the first case, so simply waiting for that reply cannot pass.
    EXPECT_LT(took, 2s);
  }
}

TEST(HttpAgent, UploadReportsProgressUpToTheTotal) {
  TestServer server;
  server.on("POST", "/envio", Reply::json(200, R"({"ok":true})"));
  // The extra 5 bytes make the last read a short one, so progress has to reach the exact total of
  // 2097157.
  const std::string body = pattern(2 * 1024 * 1024 + 5);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  const HttpRequest request{
      .method = "POST",
      .url = server.url() + "/envio",
      .headers = {{"Content-Type", "application/zip"}},
      .body = body,
      .on_upload = [&](std::uint64_t sent,
                       std::uint64_t total) { progress.emplace_back(sent, total); },
  };
  const auto answer = fetch(agent(), request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  ASSERT_GT(progress.size(), 1u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    // Strictly rising, as the agent reports only reads that yielded bytes; a body sent again from
    // its start would break this.
    EXPECT_GT(progress[i].first, progress[i - 1].first);
  }
  EXPECT_EQ(progress.back(), std::make_pair<std::uint64_t>(body.size(), body.size()));
  const auto seen = server.requests_to("/envio");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].body == body);
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(seen[0].header("User-Agent"), std::nullopt);  // the agent adds no headers of its own
}

TEST(HttpAgent, FetchKeepsAtMostTheCapAndMarksACutBody) {
  TestServer server;
  server.on("GET", "/grande", Reply{.body = pattern(500000)});
  server.on("GET", "/cortado", Reply{.body = pattern(100000), .action = Reply::Action::truncate});

  const auto capped = fetch(agent(), {.url = server.url() + "/grande"}, 262144);
  ASSERT_TRUE(capped);
  // Reaching the cap is the caller's own choice, so the answer counts as complete and truncated
  // tells the difference.
  EXPECT_TRUE(capped->complete);
  EXPECT_TRUE(capped->truncated);
  EXPECT_EQ(capped->body.size(), 262144u);
  EXPECT_TRUE(capped->body == pattern(500000).substr(0, 262144));

  const auto cut = fetch(agent(), {.url = server.url() + "/cortado"});
  ASSERT_TRUE(cut);
  // The status survives the broken body, so callers must look at complete before using what
  // arrived.
  EXPECT_EQ(cut->status, 200);
  EXPECT_FALSE(cut->complete);
  EXPECT_FALSE(cut->error.empty());
}

TEST(HttpAgent, UntrustedCertificateIsNoAnswer) {
  TestServer impostor({.untrusted = true});
  impostor.on("GET", "/x", Reply::json(200, "{}"));
  EXPECT_FALSE(fetch(agent(), {.url = impostor.url() + "/x"}));
  // An agent without the test CA trusts only the system's store.
  TestServer server;
  server.on("GET", "/x", Reply::json(200, "{}"));
  const auto plain = make_http_agent({});
  EXPECT_FALSE(fetch(*plain, {.url = server.url() + "/x"}));
  // The same server answers an agent that has the test CA, so the refusal above came from trust
  // alone.
  EXPECT_TRUE(fetch(agent(), {.url = server.url() + "/x"}));
}

}  // namespace
}  // namespace morvala
