/*
 * Checks the test peers themselves, so that a failure in a test built on them points at the code
 * under test. Real clients (Beast over TLS, curl, plain sockets) talk to a server over loopback,
 * and what they receive is compared with what the server recorded. Client and server progress
 * independently, so a test waits with wait_for until a record reaches the expected state unless an
 * earlier exchange already guarantees it. Bodies come from the deterministic pattern or from files
 * written by the test, so a byte out of place shows in a comparison or a digest.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdio>
#include <fstream>

#include "browser.h"
#include "file_host.h"
#include "pattern.h"
#include "site_stand_in.h"
#include "tcp_peer.h"
#include "temp_folder.h"
#include "test_server.h"

namespace morvala::test {

// GoogleTest finds this printer by argument-dependent lookup, so it stands outside the unnamed
// namespace. PrintToString escapes unprintable bytes, which keeps binary frames readable in a
// failure message.
void PrintTo(const Frame& frame, std::ostream* out) {
  *out << (frame.binary ? "binary " : "text ") << testing::PrintToString(frame.data);
}

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

// ---- plain clients ------------------------------------------------------------------------

// A TLS connection to a TestServer that trusts only the test CA.
class TlsClient {
 public:
  // Connects and completes the TLS handshake, or throws; a constructed client is ready for
  // requests.
  explicit TlsClient(std::uint16_t port) {
    context_.add_certificate_authority(net::buffer(test_ca_pem().data(), test_ca_pem().size()));
    context_.set_verify_mode(ssl::verify_peer);
    // The stream takes its settings from the context when it is made, so it is built after the CA
    // and the verify mode are in place. That is why stream_ is optional.
    stream_.emplace(io_, context_);
    beast::get_lowest_layer(*stream_).expires_after(30s);  // a safety net, not a measurement
    beast::get_lowest_layer(*stream_).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream_->handshake(ssl::stream_base::client);
  }

  // Sends bytes without reading an answer, for tests that watch the connection while the answer is
  // still under way.
  void send(const std::string& raw) { net::write(*stream_, net::buffer(raw)); }

  // Sends a GET and reads the answer with Beast's parser; `error` tells how the read ended.
  http::response<http::string_body> get(
      const std::string& target,
      const std::vector<std::pair<std::string, std::string>>& headers = {},
      beast::error_code* error = nullptr) {
    // Version 11 is HTTP/1.1, whose connections stay open by default, so get() can be called again
    // on the same client.
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) request.set(name, value);
    http::write(*stream_, request);
    http::response_parser<http::string_body> parser;
    // Beast limits the size of a body by default; the limit is lifted so that the size of a test
    // body does not end the read.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(true);
    beast::error_code ec;
    http::read(*stream_, buffer_, parser, ec);
    if (error) *error = ec;
    // Without an error pointer a failed read throws. With one, the caller gets whatever part of
    // the answer was parsed, which is how the cut test sees the bytes before the cut.
    if (!error && ec) throw beast::system_error(ec);
    return parser.release();
  }

  // Reads raw bytes until `received` holds at least `size` of them; false when the read ends.
  bool read_until(std::string& received, std::size_t size) {
    char chunk[16384];
    while (received.size() < size) {
      beast::error_code ec;
      // Takes what has arrived, up to the size of the chunk, so received may end up longer than
      // size asks for.
      const std::size_t n = stream_->read_some(net::buffer(chunk), ec);
      received.append(chunk, n);
      // The last bytes can arrive together with the end of the connection, so the amount is
      // checked again before giving up.
      if (ec) return received.size() >= size;
    }
    return true;
  }

  // Reads until the connection ends; the error it ended with.
  beast::error_code read_to_end(std::string& received) {
    // The loop has no other way out than an error, so the returned code is set even when the peer
    // closed in good order.
    char chunk[16384];
    for (;;) {
      beast::error_code ec;
      const std::size_t n = stream_->read_some(net::buffer(chunk), ec);
      received.append(chunk, n);
      if (ec) return ec;
    }
  }

 private:
  net::io_context io_;
  ssl::context context_{ssl::context::tls_client};
  // Declared after io_ and context_, which it uses, so that it is destroyed before them.
  std::optional<beast::ssl_stream<beast::tcp_stream>> stream_;
  beast::flat_buffer buffer_;
};

// A secure websocket client that trusts only the test CA.
class WsClient {
 public:
  // Unlike the TLS connection, a refused websocket handshake does not throw: its result is left in
  // handshake_error for the test to look at.
  WsClient(std::uint16_t port, const std::string& target,
           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    context_.add_certificate_authority(net::buffer(test_ca_pem().data(), test_ca_pem().size()));
    context_.set_verify_mode(ssl::verify_peer);
    ws_.emplace(io_, context_);
    auto& tcp_layer = beast::get_lowest_layer(*ws_);
    tcp_layer.expires_after(30s);
    tcp_layer.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_->next_layer().handshake(ssl::stream_base::client);
    // The websocket stream manages timeouts of its own, and the one of the TCP layer beneath it
    // must be off to keep out of its way.
    tcp_layer.expires_never();
    // The last value keeps Beast from sending pings of its own, which would mix with the pings
    // that the tests count.
    ws_->set_option(websocket::stream_base::timeout{30s, 30s, false});  // safety net
    // Runs while the upgrade request is being built, so it must be set before the handshake below.
    // The headers are captured by copy.
    ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
      for (const auto& [name, value] : headers) r.set(name, value);
    }));
    // Beast calls this from within a read, so pings and pongs are noticed when the test reads a
    // frame, not before. The payload is copied because the view is valid during the call only.
    ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      const std::string text(payload.data(), payload.size());
      if (kind == websocket::frame_type::ping) pings.push_back(text);
      if (kind == websocket::frame_type::pong) pongs.push_back(text);
    });
    ws_->handshake("127.0.0.1:" + std::to_string(port), target, handshake_error);
  }

  void write(const Frame& frame) {
    // The text flag stays as it was last set, so it is set again for each frame.
    ws_->text(!frame.binary);
    ws_->write(net::buffer(frame.data));
  }

  // The next data frame; nothing when the connection ended (`error` says how).
  std::optional<Frame> read() {
    // A new buffer for each call, so that a frame does not carry the bytes of the one before it.
    beast::flat_buffer buffer;
    ws_->read(buffer, error);
    if (error) return std::nullopt;
    return Frame{.data = beast::buffers_to_string(buffer.data()), .binary = !ws_->got_text()};
  }

  // Gives tests direct access to closing, pinging and the close reason.
  auto& stream() { return *ws_; }

  beast::error_code handshake_error;
  beast::error_code error;  // how the last read ended
  std::vector<std::string> pings;
  std::vector<std::string> pongs;

 private:
  net::io_context io_;
  ssl::context context_{ssl::context::tls_client};
  std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws_;
};

struct Finished {
  // Stays -1 when the command could not be started or did not exit by itself, for instance when a
  // signal ended it.
  int code = -1;
  std::string out;
};

// Runs a shell command and collects its standard output.
Finished run(const std::string& command) {
  Finished finished;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return finished;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
    finished.out.append(chunk, n);
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code; the code inside it has a meaning only after a
  // normal exit.
  finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::uint64_t memory_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number follows the colon after blanks and is followed by a unit; stoull skips the blanks
    // and stops at the unit.
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1));
  }
  // A name that is not in the file gives 0.
  return 0;
}

// Empty when the answer has no Transfer-Encoding header, as Beast's lookup gives an empty value
// for a missing field.
std::string chunked_header(const http::response<http::string_body>& answer) {
  return std::string(answer[http::field::transfer_encoding]);
}

// ---- the existing server behaviour --------------------------------------------------------

TEST(TestServer, AnswersRoutesAndRecordsWhatItReceived) {
  TestServer server;
  server.on("GET", "/ola", Reply::json(200, R"({"ok":true})"));
  // The route was registered without a query: the request still reaches it, and the record keeps
  // the full target.
  const Page page = browser_get(server.url() + "/ola?x=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, R"({"ok":true})");
  EXPECT_EQ(page.header("content-type"), "application/json");
  const auto seen = server.requests_to("/ola");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/ola?x=1");
  EXPECT_EQ(seen[0].query(), "x=1");
  EXPECT_EQ(seen[0].header("user-agent"), "test-browser");

  EXPECT_EQ(browser_get(server.url() + "/nada").status, 404);
}

// The route exists, so a client that skipped the certificate check would get its 200 and the test
// would fail.
TEST(TestServer, UntrustedCertificateIsRefusedByAVerifyingClient) {
  TestServer server({.untrusted = true});
  server.on("GET", "/", Reply::json(200, "{}"));
  EXPECT_ANY_THROW(browser_get(server.url() + "/"));
}

// ---- streamed bodies ----------------------------------------------------------------------

TEST(TestServer, StreamedBodiesArriveWholeWithOrWithoutALength) {
  TempFolder folder;
  const auto file = folder / "blob.bin";
  // Longer than three pieces of 65,536 bytes, with an odd remainder of 3,393, so the last read
  // from the file is a short one.
  write_pattern_file(file, 200'001);
  struct Case {
    const char* name;
    Stream stream;
    // The whole body the client must receive; its size also serves as the expected length and sent
    // count in the record.
    std::string expected;
  };
  // Covers both framings, both sources and both ends of the range. Empty bodies matter because
  // they go straight from the head to the finish: the chunked one then consists of the closing
  // chunk alone. An offset past the end must give an empty body, not a wrapped length.
  const Case cases[] = {
      {"pattern, length announced", {.size = 300'000}, pattern_bytes(0, 300'000)},
      {"pattern, chunked", {.size = 300'000, .announce_length = false}, pattern_bytes(0, 300'000)},
      {"pattern from an offset",
       {.size = 200'000, .from = 12'345},
       pattern_bytes(12'345, 200'000 - 12'345)},
      {"file, length announced", {.file = file}, read_file(file)},
      {"file from an offset, chunked",
       {.file = file, .from = 70'000, .announce_length = false},
       read_file(file).substr(70'000)},
      {"empty, length announced", {.size = 0}, ""},
      {"empty, chunked", {.size = 0, .announce_length = false}, ""},
      {"offset past the end", {.size = 10, .from = 20}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on("GET", "/corpo", Reply::streamed(c.stream));
    server.on("GET", "/depois", Reply::json(200, R"({"depois":true})"));
    TlsClient client(server.port());
    const auto answer = client.get("/corpo?x=1");
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_EQ(answer[http::field::content_type], "application/octet-stream");
    EXPECT_TRUE(answer.body() == c.expected) << answer.body().size() << " bytes";
    // The two framings exclude each other: an answer has either a Content-Length or chunked
    // encoding, and the header of the other must be missing.
    if (c.stream.announce_length) {
      EXPECT_EQ(answer[http::field::content_length], std::to_string(c.expected.size()));
      EXPECT_EQ(chunked_header(answer), "");
    } else {
      EXPECT_EQ(answer[http::field::content_length], "");
      EXPECT_EQ(chunked_header(answer), "chunked");
    }
    // The connection stays usable: the body was framed exactly.
    EXPECT_EQ(client.get("/depois").body(), R"({"depois":true})");
    // One connection for two requests shows that the second went over the first one's connection
    // and not over a new one.
    EXPECT_EQ(server.connections(), 1u);

    // No wait is needed here: the server marks a stream done before it reads the next request on
    // that connection, and the next request has already been answered.
    const auto streams = server.streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].target, "/corpo?x=1");
    EXPECT_EQ(streams[0].from, c.stream.from);
    EXPECT_EQ(streams[0].length, c.expected.size());
    EXPECT_EQ(streams[0].sent, c.expected.size());
    EXPECT_EQ(streams[0].state, StreamRecord::State::done);
  }
}

TEST(TestServer, StreamFromAMissingFileAnswers500) {
  TestServer server;
  server.on("GET", "/sumiu", Reply::streamed({.file = "/nonexistent/morvala/blob"}));
  TlsClient client(server.port());
  EXPECT_EQ(client.get("/sumiu").result_int(), 500u);
  // The server makes a stream record after the file has been opened, so the failed attempt adds
  // none.
  EXPECT_TRUE(server.streams().empty());
}

TEST(TestServer, CutStreamEndsTheConnectionAfterKBytes) {
  for (const bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "length announced" : "chunked");
    TestServer server;
    server.on(
        "GET", "/corte",
        Reply::streamed({.size = 300'000, .announce_length = announce, .cut_after = 100'000}));
    TlsClient client(server.port());
    beast::error_code error;
    // Passing an error pointer keeps get() from throwing, so that the partial body can be
    // compared.
    const auto answer = client.get("/corte", {}, &error);
    // With a length, 300,000 bytes were announced and 100,000 came; chunked, the closing chunk is
    // missing. In both cases the client can tell that the body is incomplete.
    EXPECT_TRUE(error) << "a cut body must not read as complete";
    EXPECT_TRUE(answer.body() == pattern_bytes(0, 100'000)) << answer.body().size() << " bytes";
    if (announce) {
      EXPECT_EQ(answer[http::field::content_length], "300000");
    }
    // The server closes the socket before it marks the record as cut, so the client may notice the
    // end first.
    ASSERT_TRUE(server.wait_for([&] {
      return !server.streams().empty() && server.streams()[0].state == StreamRecord::State::cut;
    }));
    EXPECT_EQ(server.streams()[0].sent, 100'000u);
  }
}

TEST(TestServer, StalledStreamPausesAtKBytesThenGoesOn) {
  // The two ways out of a stall: a call to release_stalls, or the timer of the stream itself.
  struct Case {
    const char* name;
    std::chrono::milliseconds stall_for;
  };
  for (const Case& c : {Case{"until released", Stream::kUntilReleased}, Case{"for 1 ms", 1ms}}) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on("GET", "/lento",
              Reply::streamed({.size = 200'000, .stall_after = 70'000, .stall_for = c.stall_for}));
    TlsClient client(server.port());
    // "Connection: close" makes the server end the connection after the body, which is what lets
    // read_to_end return.
    client.send("GET /lento HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::string received;
    if (c.stall_for == Stream::kUntilReleased) {
      // Waiting for the stalled state proves that the pause was reached before the release;
      // releasing earlier would have no stall to end.
      ASSERT_TRUE(server.wait_for([&] {
        const auto streams = server.streams();
        return !streams.empty() && streams[0].state == StreamRecord::State::stalled;
      }));
      EXPECT_EQ(server.streams()[0].sent, 70'000u);
      // Everything before the stall point reaches the client while the stream waits.
      while (received.find("\r\n\r\n") == std::string::npos) {
        // Asks for one byte more than is there until the blank line after the headers has arrived;
        // a read may bring part of the body along.
        ASSERT_TRUE(client.read_until(received, received.size() + 1));
      }
      // The 4 skips the blank line's own characters, so this is where the body begins.
      const std::size_t body_start = received.find("\r\n\r\n") + 4;
      ASSERT_TRUE(client.read_until(received, body_start + 70'000));
      // Exactly the bytes before the stall: if more had been sent, the last read could have
      // brought them along.
      EXPECT_EQ(received.size(), body_start + 70'000);
      // This stall has no time limit, so without the release the read below would not come to an
      // end.
      server.release_stalls();
    }
    client.read_to_end(received);
    // The raw text holds head and body together; parsing it gives the body to compare with the
    // whole pattern, across the stall.
    const Page page = parse_raw_answer(received);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body == pattern_bytes(0, 200'000)) << page.body.size() << " bytes";
    // The client has the last byte before the server has necessarily noted its write as complete,
    // hence the wait.
    ASSERT_TRUE(
        server.wait_for([&] { return server.streams()[0].state == StreamRecord::State::done; }));
    EXPECT_EQ(server.streams()[0].sent, 200'000u);
  }
}

// A paced body (a wait after each piece), with a stall in the middle, still arrives whole.
TEST(TestServer, PacedStreamArrivesWhole) {
  TestServer server;
  // The stall falls between two pieces, so the pace and the stall use the session's timer in turn.
  // The pieces are 65,536 and 34,464 bytes up to the stall, then three of 65,536 and a last one of
  // 3,392.
  server.on(
      "GET", "/ritmado",
      Reply::streamed({.size = 300'000, .stall_after = 100'000, .stall_for = 1ms, .pace = 1ms}));
  TlsClient client(server.port());
  client.send("GET /ritmado HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string received;
  client.read_to_end(received);
  const Page page = parse_raw_answer(received);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body == pattern_bytes(0, 300'000)) << page.body.size() << " bytes";
  ASSERT_TRUE(
      server.wait_for([&] { return server.streams()[0].state == StreamRecord::State::done; }));
  EXPECT_EQ(server.streams()[0].sent, 300'000u);
}

TEST(TestServer, ServesHundredsOfMebibytesWithFlatMemory) {
  // 256 MiB, far above the 48 MiB of growth allowed below, so a server that kept the body in
  // memory could not stay under the limit.
  constexpr std::uint64_t kSize = 256ull << 20;
  TempFolder folder;
  write_file(folder / "ca.pem", test_ca_pem());
  TestServer server;
  server.on("GET", "/grande", Reply::streamed({.size = kSize}));
  // Taken before the download and after the server has started, so the server's own start-up
  // memory does not count as growth.
  const std::uint64_t before = memory_kib("VmRSS");

  // Curl runs as a separate process, so what it holds is not part of the memory measured here; the
  // digest is computed there as well.
  const Finished curl = run("curl -sS --cacert '" + (folder / "ca.pem").string() + "' " +
                            server.url() + "/grande | sha256sum");
  // The exit code of a pipe is that of its last command, sha256sum. A curl that failed or received
  // too little shows in the digest on the next line.
  ASSERT_EQ(curl.code, 0);
  // sha256sum prints the 64 digits followed by a name; the digits alone are compared.
  EXPECT_EQ(curl.out.substr(0, 64), pattern_sha256(kSize));
  EXPECT_TRUE(
      server.wait_for([&] { return server.streams()[0].state == StreamRecord::State::done; }));
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer keeps freed memory aside: RSS grows anyway
  // VmHWM is the highest resident size so far, so a peak in the middle of the download is seen
  // even if the memory was given back. Both figures are in KiB, which makes the limit 48 * 1024.
  const std::uint64_t peak = memory_kib("VmHWM");
  EXPECT_LT(peak, before + 48 * 1024) << "the server held the body in memory";
#else
  static_cast<void>(before);
#endif
}

// ---- the file host ------------------------------------------------------------------------

TEST(FileHost, AnswersRangesLikeAFileHost) {
  TempFolder folder;
  const auto file = folder / "cliente.zip";
  std::string content;
  // Numbered words make the content differ from place to place, so a body taken from a wrong
  // offset does not match by chance.
  for (int i = 0; content.size() < 1000; ++i) content += "arquivo-" + std::to_string(i) + ";";
  // Cut to a round 1,000 bytes, so that the last valid offset is 999.
  content.resize(1000);
  write_file(file, content);
  struct Case {
    const char* name;
    // Nothing here means that the request carries no Range header at all.
    std::optional<std::string> range;
    Ranges ranges;
    unsigned status;
    // An empty string stands for an answer without Content-Range, since Beast's lookup gives an
    // empty value for a missing field.
    std::string content_range;
    std::uint64_t from;       // the body: the blob from here on (none for 416)
    // The end is exclusive, while the Range header names the last byte: "bytes=10-20" is 10 up to
    // 21, which is 11 bytes.
    std::uint64_t to = 1000;  // up to here
  };
  // The edges are the last byte, the size itself and beyond: 999 still gets a 206 with one byte,
  // 1000 already gets a 416. Forms that are not served fall back to a 200 with the whole blob, and
  // so does a request to a host that ignores ranges, even past the size.
  const Case cases[] = {
      {"no Range", std::nullopt, Ranges::honoured, 200, "", 0},
      {"from the start", "bytes=0-", Ranges::honoured, 206, "bytes 0-999/1000", 0},
      {"from the middle", "bytes=400-", Ranges::honoured, 206, "bytes 400-999/1000", 400},
      {"the last byte", "bytes=999-", Ranges::honoured, 206, "bytes 999-999/1000", 999},
      {"at the size", "bytes=1000-", Ranges::honoured, 416, "bytes */1000", 1000},
      {"past the size", "bytes=5000-", Ranges::honoured, 416, "bytes */1000", 1000},
      {"a closed range", "bytes=10-20", Ranges::honoured, 206, "bytes 10-20/1000", 10, 21},
      {"a closed range past the end", "bytes=990-5000", Ranges::honoured, 206, "bytes 990-999/1000",
       990},
      {"a closed range backwards is not served", "bytes=20-10", Ranges::honoured, 200, "", 0},
      {"a suffix range is not served", "bytes=-20", Ranges::honoured, 200, "", 0},
      {"garbage", "bytes=abc-", Ranges::honoured, 200, "", 0},
      {"Range ignored", "bytes=400-", Ranges::ignored, 200, "", 0},
      {"Range ignored, past the size", "bytes=5000-", Ranges::ignored, 200, "", 0},
  };
  // The same table runs against a file and against the pattern, since the size and the bytes of
  // the blob come from different places.
  for (const bool on_disk : {true, false}) {
    const std::string blob = on_disk ? content : pattern_bytes(0, 1000);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(on_disk ? "file: " : "pattern: ") + c.name);
      // A new server for each case, so its records hold this one request.
      TestServer server;
      server.on("GET", "/cliente.zip",
                file_host(on_disk ? Stream{.file = file} : Stream{.size = 1000}, c.ranges));
      TlsClient client(server.port());
      std::vector<std::pair<std::string, std::string>> headers;
      if (c.range) headers.emplace_back("Range", *c.range);
      const auto answer = client.get("/cliente.zip", headers);
      EXPECT_EQ(answer.result_int(), c.status);
      EXPECT_EQ(answer[http::field::content_range], c.content_range);
      // A host that ignores ranges must not claim to accept them.
      EXPECT_EQ(answer[http::field::accept_ranges], c.ranges == Ranges::honoured ? "bytes" : "");
      EXPECT_EQ(answer.body(), c.status == 416 ? "" : blob.substr(c.from, c.to - c.from));
      const auto seen = server.requests_to("/cliente.zip");
      ASSERT_EQ(seen.size(), 1u);
      // The record has the header as it was sent, even where the host ignored it, and nothing
      // where none was sent.
      EXPECT_EQ(seen[0].header("range"), c.range);
    }
  }
}

TEST(FileHost, MissingFileAnswers404) {
  TestServer server;
  server.on("GET", "/cliente.zip", file_host({.file = "/nonexistent/morvala/cliente.zip"}));
  TlsClient client(server.port());
  // A plain streamed reply answers 500 for a missing file; the file host answers 404.
  EXPECT_EQ(client.get("/cliente.zip").result_int(), 404u);
}

TEST(FileHost, CurlResumesDownloadsCutMidBody) {
  constexpr std::uint64_t kSize = 3 << 20;
  // A third of the file, so that the last request asks for exactly as many bytes as an answer may
  // send.
  constexpr std::uint64_t kCut = 1 << 20;
  TempFolder folder;
  write_file(folder / "ca.pem", test_ca_pem());
  write_pattern_file(folder / "cliente.zip", kSize);
  TestServer server;
  // Every answer is cut after 1 MiB of its own body, so it takes three requests.
  server.on("GET", "/cliente.zip", file_host({.file = folder / "cliente.zip", .cut_after = kCut}));
  // "-C -" makes curl continue from the size of the output file, so repeating the same command
  // resumes the download.
  const std::string command = "curl -sS --cacert '" + (folder / "ca.pem").string() + "' -C - -o '" +
                              (folder / "baixado.zip").string() + "' " + server.url() +
                              "/cliente.zip 2>/dev/null";
  int attempts = 0;
  // Repeats while curl reports the cut as a failure, five runs at most, so a host that fails to
  // resume does not loop for ever.
  while (run(command).code != 0 && ++attempts < 5) {
  }
  EXPECT_EQ(file_sha256(folder / "baixado.zip"), file_sha256(folder / "cliente.zip"));
  std::vector<std::optional<std::string>> ranges;
  for (const auto& request : server.requests_to("/cliente.zip")) {
    ranges.push_back(request.header("range"));
  }
  // The first run finds no output file and sends no Range. The next ones start where the file
  // ends: 1 MiB is 1048576 and 2 MiB is 2097152.
  EXPECT_EQ(ranges, (std::vector<std::optional<std::string>>{std::nullopt, "bytes=1048576-",
                                                             "bytes=2097152-"}));
  ASSERT_TRUE(server.wait_for([&] {
    // Curl can finish before the server has noted its last write, so the third record is waited
    // for.
    const auto streams = server.streams();
    return streams.size() == 3 && streams[2].state == StreamRecord::State::done;
  }));
  const auto streams = server.streams();
  EXPECT_EQ(streams[0].state, StreamRecord::State::cut);
  EXPECT_EQ(streams[1].state, StreamRecord::State::cut);
  EXPECT_EQ(streams[1].from, kCut);
  EXPECT_EQ(streams[2].from, 2 * kCut);
  // The last answer has exactly cut_after bytes and still counts as done, because the server looks
  // for the end of the body before it looks for the cut.
  EXPECT_EQ(streams[2].sent, kCut);
}

// ---- websockets ---------------------------------------------------------------------------

constexpr const char* kLive = "/api/fila/ao-vivo";

TEST(WebSocket, RecordsTheHandshakeAndFramesAndPushesFramesBothKinds) {
  TestServer server;
  server.on_websocket(kLive, {.greeting = {Frame{R"({"estado":"aguardando","posicao":3})"}}});
  WsClient client(server.port(), std::string(kLive) + "?servidor=principal",
                  {{"Authorization", "Bearer chave-1"}});
  ASSERT_FALSE(client.handshake_error) << client.handshake_error.message();
  // The greeting arrives without the client having sent anything.
  EXPECT_EQ(client.read(), (Frame{R"({"estado":"aguardando","posicao":3})"}));

  client.write({"estado"});
  // The length is given explicitly because the data starts with a zero byte, which would end a
  // plain literal at once.
  client.write({std::string("\x00\x01\xff", 3), true});
  // The frames are recorded on the server's side some time after write() returns.
  ASSERT_TRUE(server.wait_for([&] { return server.websockets(kLive)[0].received.size() == 2; }));

  // The result is the number of connections the frame went to.
  EXPECT_EQ(server.send_frame(kLive, {R"({"estado":"reservada"})"}), 1u);
  EXPECT_EQ(server.send_frame(kLive, {"\x02\x03", true}), 1u);
  EXPECT_EQ(client.read(), (Frame{R"({"estado":"reservada"})"}));
  EXPECT_EQ(client.read(), (Frame{"\x02\x03", true}));

  const auto records = server.websockets(kLive);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, 1u);
  EXPECT_TRUE(records[0].open());
  EXPECT_EQ(records[0].handshake.target, std::string(kLive) + "?servidor=principal");
  EXPECT_EQ(records[0].handshake.header("authorization"), "Bearer chave-1");
  EXPECT_EQ(records[0].handshake.header("upgrade"), "websocket");
  EXPECT_EQ(records[0].handshake.header("sec-websocket-version"), "13");
  // Order, content and kind of the frames must all match, the zero byte included.
  EXPECT_EQ(records[0].received,
            (std::vector<Frame>{{"estado"}, {std::string("\x00\x01\xff", 3), true}}));
  // The handshake is a request like any other in the records.
  ASSERT_EQ(server.requests_to(kLive).size(), 1u);
  EXPECT_EQ(server.requests_to(kLive)[0].method, "GET");
}

TEST(WebSocket, StaysSilentUnlessTold) {
  TestServer server;
  server.on_websocket(kLive);
  WsClient client(server.port(), kLive);
  ASSERT_FALSE(client.handshake_error);
  client.write({"estado"});
  // The server has the client's frame before anything is pushed, so an unwanted answer to it would
  // be ahead of the pushed frame.
  ASSERT_TRUE(server.wait_for([&] { return server.websockets(kLive)[0].received.size() == 1; }));
  server.send_frame(kLive, {"primeiro"});
  // The first frame the client sees is the pushed one: nothing came before it.
  EXPECT_EQ(client.read(), (Frame{"primeiro"}));
}

TEST(WebSocket, AnswersFramesThroughItsCallback) {
  TestServer server;
  // The callback sees the handshake as well as the frame, so an answer can depend on the
  // connection's headers. An empty list means no answer.
  server.on_websocket(kLive, {.answer = [](const RecordedRequest& handshake, const Frame& frame) {
                        if (frame.data != "estado") return std::vector<Frame>{};
                        return std::vector<Frame>{
                            Frame{.data = R"({"estado":"aguardando","para":")" +
                                          handshake.header("authorization").value_or("") + "\"}"}};
                      }});
  WsClient client(server.port(), kLive, {{"Authorization", "Bearer k"}});
  // This frame gets no answer, so the first frame read below must be the answer to the second one.
  client.write({"outra coisa"});
  client.write({"estado"});
  EXPECT_EQ(client.read(), (Frame{R"({"estado":"aguardando","para":"Bearer k"})"}));
}

TEST(WebSocket, CountsConnectionsAndPushesToEveryOpenOne) {
  TestServer server;
  server.on_websocket(kLive);
  server.on_websocket("/outro");
  // Held by pointer because a client owns an io_context and cannot be moved within a vector.
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<WsClient>(server.port(), kLive));
  WsClient other(server.port(), "/outro");
  // A client's constructor can return before the server has counted the connection as open.
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kLive) == 3; }));
  EXPECT_EQ(server.websockets_accepted("/outro"), 1u);

  // Three, not four: the connection on the other path does not get the frame.
  EXPECT_EQ(server.send_frame(kLive, {"a todos"}), 3u);
  for (auto& client : clients) EXPECT_EQ(client->read(), (Frame{"a todos"}));

  clients[1]->stream().close(websocket::close_code::normal);
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kLive) == 2; }));
  // Accepted connections are counted for good, while the open count went down with the close.
  EXPECT_EQ(server.websockets_accepted(kLive), 3u);
  EXPECT_EQ(server.send_frame(kLive, {"aos que ficaram"}), 2u);
  EXPECT_EQ(clients[2]->read(), (Frame{"aos que ficaram"}));

  std::vector<std::uint64_t> ids;
  for (const auto& record : server.websockets(kLive)) ids.push_back(record.id);
  EXPECT_EQ(ids.size(), 3u);
  // Records come in the order of their ids, and closed connections stay among them.
  EXPECT_TRUE(std::ranges::is_sorted(ids));
  EXPECT_EQ(server.websockets("/outro")[0].received.size(), 0u);
}

TEST(WebSocket, RecordsHowEachConnectionEnded) {
  using End = WebSocketRecord::End;
  struct Case {
    const char* name;
    // Ends the connection from one side; it gets both sides because the cases differ in who does
    // it.
    std::function<void(TestServer&, WsClient&)> end;
    End recorded;
    std::uint16_t close_code;  // the client's close frame (its answer when the server closed)
    bool server_ends;
    bool client_sees_close;  // the client's read ends with a close frame (else a broken stream)
    std::uint16_t client_reason;
  };
  // A close without a code shows as 0. When the server closes without one, the client is expected
  // to see 0, yet the record has 1000: Beast answers such a close with the normal code. A dropped
  // connection has no close frame, so it is recorded as lost with code 0, whichever side dropped
  // it.
  const Case cases[] = {
      {"client close without a code",
       [](TestServer&, WsClient& c) { c.stream().close(websocket::close_reason()); },
       End::client_close, 0, false, false, 0},
      {"client close with 1001",
       [](TestServer&, WsClient& c) { c.stream().close(websocket::close_code::going_away); },
       End::client_close, 1001, false, false, 0},
      {"server close with 4000", [](TestServer& s, WsClient&) { s.send_close(kLive, 4000); },
       End::server_close, 4000, true, true, 4000},
      {"server close without a code", [](TestServer& s, WsClient&) { s.send_close(kLive, 0); },
       End::server_close, 1000, true, true, 0},
      {"server drops the connection", [](TestServer& s, WsClient&) { s.drop_websockets(kLive); },
       End::lost, 0, true, false, 0},
      {"client drops the connection",
       [](TestServer&, WsClient& c) { beast::get_lowest_layer(c.stream()).socket().close(); },
       End::lost, 0, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on_websocket(kLive);
    WsClient client(server.port(), kLive);
    // The server's close and drop act on open connections, so the connection must be counted as
    // open before the end is triggered.
    ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kLive) == 1; }));
    c.end(server, client);
    if (c.server_ends) {
      // The read is needed as well as checked: it is in reading that Beast answers the server's
      // close frame.
      EXPECT_FALSE(client.read());
      // Beast reports error::closed after a proper closing handshake and some other error when the
      // stream just breaks.
      EXPECT_EQ(client.error == websocket::error::closed, c.client_sees_close)
          << client.error.message();
      if (c.client_sees_close) {
        EXPECT_EQ(client.stream().reason().code, c.client_reason);
      }
    }
    ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kLive) == 0; }));
    const auto record = server.websockets(kLive)[0];
    EXPECT_EQ(record.end, c.recorded);
    EXPECT_EQ(record.close_code, c.close_code);
    // A connection that has ended is no longer a target, so the frame goes to nobody.
    EXPECT_EQ(server.send_frame(kLive, {"tarde demais"}), 0u);
  }
}

TEST(WebSocket, RefusesUpgradesWithAnHttpAnswer) {
  TestServer server;
  server.on_websocket(kLive,
                      {.refuse = [](const RecordedRequest& handshake) -> std::optional<Reply> {
                        // No reply means that the upgrade goes ahead; a reply is sent in place of
                        // the websocket handshake.
                        if (handshake.header("authorization")) return std::nullopt;
                        return Reply::json(401, R"({"codigo":"sem_chave"})");
                      }});
  server.on_websocket("/fechado", WebSocketOptions::refusing(Reply::json(503, R"({"x":1})")));

  WsClient refused(server.port(), kLive);
  // Beast's client reports any answer other than 101 this way; the status and body are checked
  // below with plain requests.
  EXPECT_EQ(refused.handshake_error, websocket::error::upgrade_declined);

  // The answers themselves, read as plain HTTP.
  const std::vector<std::pair<std::string, std::string>> upgrade = {
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto with_key = upgrade;
  with_key.emplace_back("Authorization", "Bearer k");
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string body;
  };
  // One path can refuse or accept depending on the headers, while the other refuses regardless. An
  // upgrade on an unknown path gets the same 404 as an ordinary request.
  const Case cases[] = {
      {"refused by the check", kLive, upgrade, 401, R"({"codigo":"sem_chave"})"},
      {"accepted by the check", kLive, with_key, 101, ""},
      {"always refused", "/fechado?x=1", upgrade, 503, R"({"x":1})"},
      {"no websocket there", "/sem-canal", upgrade, 404,
       R"({"codigo":"nao_encontrado","erro":"Rota desconhecida."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsClient client(server.port());
    // A 101 has no body, so the read ends after the headers even though the connection now speaks
    // websocket.
    const auto answer = client.get(c.target, c.headers);
    EXPECT_EQ(answer.result_int(), c.status);
    EXPECT_EQ(answer.body(), c.body);
  }

  // The request with the key is the one that was accepted.
  EXPECT_EQ(server.websockets_accepted(kLive), 1u);
  EXPECT_EQ(server.websockets_accepted("/fechado"), 0u);
  // The refused client above and the two cases on this path; a refused handshake is recorded as
  // well.
  EXPECT_EQ(server.requests_to(kLive).size(), 3u);  // every handshake
}

TEST(WebSocket, PingsBothWays) {
  TestServer server;
  server.on_websocket(kLive);
  WsClient client(server.port(), kLive);
  client.stream().ping("oi");
  ASSERT_TRUE(server.wait_for([&] { return server.websockets(kLive)[0].pings.size() == 1; }));
  EXPECT_EQ(server.websockets(kLive)[0].pings[0], "oi");

  EXPECT_EQ(server.send_ping(kLive, "ei"), 1u);
  // This frame gives the client something to read: control frames alone would not make read()
  // return.
  server.send_frame(kLive, {"fim"});
  EXPECT_EQ(client.read(), (Frame{"fim"}));  // reading handles the ping and the pong before it
  EXPECT_EQ(client.pongs, std::vector<std::string>{"oi"});
  EXPECT_EQ(client.pings, std::vector<std::string>{"ei"});
  // Beast answered the server's ping while the client was reading; the wait covers the way back.
  ASSERT_TRUE(server.wait_for([&] { return server.websockets(kLive)[0].pongs.size() == 1; }));
  EXPECT_EQ(server.websockets(kLive)[0].pongs[0], "ei");
}

TEST(TestServer, StoppingClosesEveryKindOfConnection) {
  // Held by pointer so that the server can be destroyed while its clients still exist.
  auto server = std::make_unique<TestServer>();
  server->on_websocket(kLive);
  server->on("GET", "/parado", Reply::streamed({.size = 1 << 20, .stall_after = 1000}));
  server->on("GET", "/mudo", Reply{.action = Reply::Action::hang});
  WsClient live(server->port(), kLive);
  TlsClient stalled(server->port());
  stalled.send("GET /parado HTTP/1.1\r\nHost: x\r\n\r\n");
  TlsClient hanging(server->port());
  hanging.send("GET /mudo HTTP/1.1\r\nHost: x\r\n\r\n");
  // All three connections must have reached their state before the server stops; otherwise it
  // might stop before a request had even been read, and the test would not cover stalled and
  // hanging answers.
  ASSERT_TRUE(server->wait_for([&] {
    return server->websockets_open(kLive) == 1 && server->requests_to("/mudo").size() == 1 &&
           !server->streams().empty() && server->streams()[0].state == StreamRecord::State::stalled;
  }));
  server.reset();
  // None of the clients closes by itself, so each of these reads returns because the server ended
  // the connection. A stop that forgot one kind would leave its client waiting.
  EXPECT_FALSE(live.read());
  std::string ignored;
  EXPECT_TRUE(stalled.read_to_end(ignored));
  EXPECT_TRUE(hanging.read_to_end(ignored));
}

TEST(SiteStandIn, ExchangesACodeOnlyForTheVerifierOfItsChallenge) {
  SiteStandIn site;
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // A well-known verifier and challenge pair, so the helper is checked against an outside value
  // before the request relies on it.
  ASSERT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const Page page =
      browser_get(site.url() + "/api/launcher/autorizar?desafio=" + pkce_challenge(verifier) +
                  "&retorno=http%3A%2F%2F127.0.0.1%3A9%2Fretorno&estado=abc");
  // The redirect itself is what the test looks at; the browser helper hands it back without
  // following it.
  ASSERT_EQ(page.status, 302);
  const std::string location = page.header("location").value_or("");
  ASSERT_TRUE(location.starts_with("http://127.0.0.1:9/retorno?codigo=")) << location;
  // The state must come back unchanged; it is looked up in the text after the question mark.
  EXPECT_EQ(query_value(location.substr(location.find('?') + 1), "estado"), "abc");
}

// ---- plain TCP peers ----------------------------------------------------------------------

// Connects, sends `raw` without closing the sending side, and reads until the peer closes.
std::string probe(std::uint16_t port, const std::string& raw) {
  // The sending side stays open, so the peer has to recognise the end of the request by its blank
  // line.
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(30s);  // a safety net
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(stream, net::buffer(raw));
  std::string received;
  char chunk[4096];
  // Starts out clear, and the loop runs until a read reports the end; that last read adds no
  // bytes.
  beast::error_code ec;
  while (!ec) received.append(chunk, stream.read_some(net::buffer(chunk), ec));
  return received;
}

TEST(TcpPeer, AnswersOrClosesAndRecordsWhatItReceived) {
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:7777\r\nConnection: close\r\n\r\n";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    TcpPeer::Mode mode;
    std::function<std::string(std::uint16_t)> client;
    std::string expected_answer;
    std::string expected_received;
  };
  // The peer has two signs that a request is over. The first case has a blank line and an open
  // sending side; the second has no blank line, so the end of the client's sending must do. In
  // close mode nothing is answered.
  const Case cases[] = {
      {"answer after the request's blank line", TcpPeer::Mode::answer,
       [&](std::uint16_t port) { return probe(port, request); }, answer, request},
      {"answer when the client stops sending", TcpPeer::Mode::answer,
       [](std::uint16_t port) { return raw_exchange(port, "oi"); }, answer, "oi"},
      {"close at once", TcpPeer::Mode::close,
       [](std::uint16_t port) { return raw_exchange(port, ""); }, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpPeer peer({.mode = c.mode, .answer = answer});
    EXPECT_EQ(c.client(peer.port()), c.expected_answer);
    ASSERT_TRUE(peer.wait_for([&] { return peer.connections() == 1; }));
    // The connection is counted before its bytes need have arrived, so the content gets a wait of
    // its own.
    ASSERT_TRUE(peer.wait_for([&] { return peer.received()[0] == c.expected_received; }))
        << peer.received()[0];
  }
}

TEST(TcpPeer, SilentPeerHoldsTheConnectionUntilItGoes) {
  auto peer = std::make_unique<TcpPeer>(TcpPeer::Options{.mode = TcpPeer::Mode::silent});
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(30s);  // a safety net
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), peer->port()));
  net::write(stream, net::buffer(std::string("GET / HTTP/1.1\r\n\r\n")));
  // Once the request is known to have been received, the lack of an answer is the peer's doing and
  // not a matter of timing.
  ASSERT_TRUE(peer->wait_for([&] {
    const auto received = peer->received();
    return !received.empty() && received[0] == "GET / HTTP/1.1\r\n\r\n";
  }));
  // No bytes are waiting to be read, checked without blocking.
  EXPECT_EQ(stream.socket().available(), 0u);
  peer.reset();
  char chunk[16];
  beast::error_code ec;
  EXPECT_EQ(stream.read_some(net::buffer(chunk), ec), 0u);
  // Destroying the peer must end the connection in good order; a reset would give a different
  // error.
  EXPECT_EQ(ec, net::error::eof);
}

TEST(TcpPeer, HeldAnswersWaitForReleaseOnTheChosenPort) {
  const std::uint16_t port = unused_port();
  const std::string ok = "HTTP/1.1 204 No Content\r\n\r\n";
  TcpPeer peer({.mode = TcpPeer::Mode::answer, .answer = ok, .port = port, .held = true});
  // The peer must listen on the port it was given and not on one of its own choosing.
  ASSERT_EQ(peer.port(), port);
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(30s);  // a safety net
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  const std::string request = "GET / HTTP/1.1\r\n\r\n";
  net::write(stream, net::buffer(request));
  ASSERT_TRUE(peer.wait_for([&] { return peer.received() == std::vector<std::string>{request}; }));
  // The request has arrived in full, so it is the hold that keeps the answer back.
  EXPECT_EQ(stream.socket().available(), 0u);
  peer.release();
  std::string answer;
  char chunk[64];
  beast::error_code ec;
  while (!ec) answer.append(chunk, stream.read_some(net::buffer(chunk), ec));
  // The held answer arrives once and whole, and the connection is closed after it.
  EXPECT_EQ(answer, ok);
  // Released: later connections are answered at once.
  EXPECT_EQ(probe(port, request), ok);
}

TEST(TcpPeer, NobodyListensOnAnUnusedPort) {
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), unused_port()), ec);
  // A refusal means that nothing listens there; had a listener been left open on the port, the
  // connection would succeed.
  EXPECT_EQ(ec, net::error::connection_refused);
}

}  // namespace
}  // namespace morvala::test
