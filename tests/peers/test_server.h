#pragma once
// TestServer: an HTTPS/1.1 and secure websocket server on 127.0.0.1 for tests, in the test's own
// process.
//
// It presents a certificate for 127.0.0.1 and localhost issued by the committed test CA
// (tests/peers/ca), which debug and sanitizer builds of the launcher trust; the `untrusted`
// option presents a self-signed certificate instead. Every request is recorded (method, target,
// headers, body) before it is answered. Each route (method and path, the query ignored) is told
// how to answer: a fixed Reply or a handler that builds one from the request. Unknown routes
// answer 404 with a JSON error body. Connections are kept alive like a real server's.
//
// Streamed answers: a Reply with a `stream` takes its body from a file or from the generated
// pattern (pattern.h), written in pieces of 64 KiB, so hundreds of MiB pass with flat memory.
// The stream can go without a length (chunked), pause after K bytes (for a time, or until
// release_stalls()) and cut the connection after K bytes. streams() tells how far each went.
// file_host.h builds a file host on top of it (Range, 206, 416).
//
// Websockets: on_websocket(path, options) accepts upgrades on that path (same port, same TLS),
// or refuses them with an HTTP answer. Each handshake is recorded among the requests and each
// accepted connection keeps a WebSocketRecord (handshake, frames received in order, pings and
// pongs, how it ended). The test pushes text or binary frames, pings and close frames to the open
// connections of a path, or drops them without a close. Pings from clients are answered.
//
// wait_for() blocks the test until a condition over these records holds (or a time-out passes),
// instead of sleeping. Thread-safe: routes may be changed, records read and frames pushed while
// clients talk to it; route handlers and websocket callbacks run on the server's own thread and
// may call back into the server. The destructor closes every connection (streams, stalls,
// websockets, hanging answers) and joins that thread before anything is freed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvala::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The path without the query.
  std::string path() const;
  // The query text after "?" (empty when none).
  std::string query() const;
  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

// A body that is not held in memory: read from a file or generated, then sent in pieces.
struct Stream {
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::chrono::milliseconds kUntilReleased = std::chrono::milliseconds::max();

  // The source: this file's bytes (opened and measured when the answer starts; a file that
  // cannot be opened answers 500) or, without a file, `size` bytes of the pattern.
  std::optional<std::filesystem::path> file{};
  std::uint64_t size = 0;
  // The first byte of the source the body starts at (206 answers); the body holds the rest, up
  // to (not including) the byte `to`.
  std::uint64_t from = 0;
  std::uint64_t to = kNever;
  // Content-Length announcing the whole body; false: chunked transfer encoding, no length.
  bool announce_length = true;
  // After this many body bytes, pause for `stall_for` (kUntilReleased: until release_stalls()
  // or the server stops), then go on.
  std::uint64_t stall_after = kNever;
  std::chrono::milliseconds stall_for = kUntilReleased;
  // After this many body bytes, close the connection (no TLS close, no last chunk).
  std::uint64_t cut_after = kNever;
  // A wait after each 64 KiB piece: a body that arrives over time, as from a distant host.
  std::chrono::milliseconds pace{0};
};

struct Reply {
  enum class Action {
    answer,    // status, headers, body
    close,     // close the connection without answering
    hang,      // keep the connection open and never answer (until the server stops)
    truncate,  // announce the whole body's length, send half of it, close
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds delay{0};  // before answering
  Action action = Action::answer;
  // With `answer`: the body comes from this stream instead of `body`.
  std::optional<Stream> stream{};

  static Reply json(int status, std::string body);  // with Content-Type application/json
  // A streamed answer with Content-Type application/octet-stream.
  static Reply streamed(Stream stream, int status = 200);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// How far one streamed answer went.
struct StreamRecord {
  enum class State {
    sending,  // writing, or waiting between pieces
    stalled,  // paused at `stall_after`
    done,     // the whole body was written
    cut,      // the connection was closed at `cut_after`
    broken,   // a write failed: the client went away (or the server stopped)
  };
  std::string target;
  std::uint64_t from = 0;    // first byte of the source
  std::uint64_t length = 0;  // bytes of the body
  std::uint64_t sent = 0;    // body bytes written so far
  State state = State::sending;
};

struct Frame {
  std::string data;
  bool binary = false;  // a binary frame; otherwise text
  bool operator==(const Frame&) const = default;
};

struct WebSocketOptions {
  // Consulted on each handshake: nothing accepts the upgrade; a Reply is sent instead of
  // switching protocols (any Reply: a status and body, or close, hang...).
  std::function<std::optional<Reply>(const RecordedRequest& handshake)> refuse{};
  // Frames sent on each connection right after it is accepted.
  std::vector<Frame> greeting{};
  // Called for every data frame received; what it returns is sent back on that connection.
  // Without it (and without greeting) the server stays silent until the test pushes frames.
  std::function<std::vector<Frame>(const RecordedRequest& handshake, const Frame& received)>
      answer{};

  // Refuses every upgrade with `reply`.
  static WebSocketOptions refusing(Reply reply);
};

// One accepted websocket connection. It is recorded (and takes pushed frames) from the moment its
// 101 answer is built, so a client whose handshake is done always finds it here.
struct WebSocketRecord {
  enum class End {
    open,          // still open
    client_close,  // the client sent a close frame first (its code in close_code)
    server_close,  // the server sent a close frame first (the client's answer in close_code)
    lost,          // the connection went without a close frame (dropped by either side)
  };
  std::uint64_t id = 0;  // 1 for the first connection the server accepted, and so on
  RecordedRequest handshake{};
  std::vector<Frame> received{};     // data frames from the client, in order
  std::vector<std::string> pings{};  // payloads of pings from the client
  std::vector<std::string> pongs{};  // payloads of pongs from the client
  End end = End::open;
  std::uint16_t close_code = 0;  // the client's close frame's code; 0 when it carried none
  bool open() const { return end == End::open; }
};

class TestServer {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    bool untrusted = false;  // present a certificate no launcher build trusts
  };
  TestServer();
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:{port}"
  std::string url() const;
  // "wss://127.0.0.1:{port}"
  std::string websocket_url() const;

  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);

  // Every request received so far (websocket handshakes too), in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Those whose path (query ignored) is `path`.
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  // TCP connections accepted so far.
  std::size_t connections() const;
  // Forgets the requests and the streams recorded so far (websocket records stay).
  void clear_records();

  // Streamed answers, in the order they started.
  std::vector<StreamRecord> streams() const;
  // Ends every pause under way, timed or not; later pauses happen as usual.
  void release_stalls();

  // Accepts websocket upgrades on `path` (the query ignored); replaces earlier options.
  void on_websocket(const std::string& path, WebSocketOptions options = {});
  // Every connection accepted on `path`, in order (open or not).
  std::vector<WebSocketRecord> websockets(const std::string& path) const;
  std::size_t websockets_open(const std::string& path) const;
  std::size_t websockets_accepted(const std::string& path) const;
  // These act on every open connection of `path` and return how many there were. When they
  // return, the frames are queued on those connections (in call order), not yet on the wire.
  std::size_t send_frame(const std::string& path, Frame frame);
  std::size_t send_ping(const std::string& path, std::string payload = {});
  // A close frame with `code` (0: a close frame without a code).
  std::size_t send_close(const std::string& path, std::uint16_t code = 1000);
  // Closes the TCP connections at once, without a close frame or TLS close.
  std::size_t drop_websockets(const std::string& path);

  // Waits until `condition` holds, testing it again after every request, stream step, websocket
  // event and connection the server records; false when it still fails after `timeout`.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;  // the connection machinery (test_server_impl.h)

 private:
  std::unique_ptr<Impl> impl_;
};

// The test CA's certificate (PEM), for test clients that talk to a TestServer.
std::string_view test_ca_pem();

}  // namespace morvala::test
