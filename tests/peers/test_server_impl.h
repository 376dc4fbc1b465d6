#pragma once
// The TestServer's machinery, shared by its HTTP sessions (http_session.cpp) and websocket
// sessions (websocket_session.cpp). Not for tests: they use test_server.h.
//
// One io thread runs every connection. The records the tests read sit under `mutex`; the live
// session lists are touched only on the io thread. Stopping happens on the io thread too: it
// closes the acceptor and every connection, so the io context runs out of work and its thread
// ends; only then does ~TestServer let the members go.

// clang-format off
#include <utility>  // before Asio 1.74, which uses std::exchange without it
// clang-format on

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>

#include "change_signal.h"
#include "test_server.h"

namespace morvala::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

class HttpSession;
class WebSocketSession;

// What the server does with a request that was read.
using Decision = std::variant<Reply, WebSocketOptions>;

struct TestServer::Impl {
  // Declared before `io`: the context goes first, with any session it still holds.
  ssl::context tls{ssl::context::tls_server};
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;      // runs `io`; joined by ~TestServer before any member goes
  std::uint16_t port = 0;  // set before the thread starts

  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;                     // guarded by mutex
  std::map<std::string, WebSocketOptions> websocket_routes;  // guarded by mutex
  std::vector<RecordedRequest> records;                      // guarded by mutex
  std::vector<StreamRecord> stream_records;                  // guarded by mutex
  std::vector<WebSocketRecord> websocket_records;            // guarded by mutex
  std::size_t accepted = 0;                                  // guarded by mutex
  // Stream records dropped by clear_records(); guarded by mutex.
  std::size_t streams_forgotten = 0;
  // Notified after each change of the records above.
  mutable ChangeSignal changed;

  bool stopping = false;                                     // io thread only
  std::vector<std::weak_ptr<HttpSession>> http_sessions;     // io thread only
  std::vector<std::weak_ptr<WebSocketSession>> web_sockets;  // io thread only
  std::vector<std::shared_ptr<HttpSession>> hanging;         // io thread only

  // Records the request and decides how to answer it (runs route handlers).
  Decision decide(const RecordedRequest& request, bool upgrade);

  // Changes a record under the lock, then wakes the waiting tests.
  template <class Change>
  void update(Change&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify();
  }

  // Runs `work` on the io thread and returns its result; directly when already there (route
  // handlers and websocket callbacks may call the server back).
  template <class Work>
  auto on_io(Work work) -> std::invoke_result_t<Work> {
    if (io.get_executor().running_in_this_thread()) return work();
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
    auto result = task->get_future();
    net::post(io, [task] { (*task)(); });
    return result.get();
  }

  void accept();
  void stop();  // io thread
};

// Starts an HTTP session on an accepted connection.
void start_http_session(TestServer::Impl& server, tcp::socket socket);
// Takes over an HTTP session's connection after an upgrade request.
void start_websocket_session(TestServer::Impl& server, TlsStream stream,
                             http::request<http::string_body> request, RecordedRequest handshake,
                             WebSocketOptions options);

// Io thread only.
void stop_session(HttpSession& session);
void release_stall(HttpSession& session);
void stop_session(WebSocketSession& session);
const std::string& session_path(const WebSocketSession& session);
// What a test can push on an open websocket.
struct Outgoing {
  enum class Kind { frame, ping, close, drop } kind = Kind::frame;
  Frame frame{};
  std::uint16_t code = 0;  // close
};
// False when the connection is no longer open.
bool push(WebSocketSession& session, Outgoing outgoing);

}  // namespace morvala::test
