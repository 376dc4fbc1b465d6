#pragma once
// TestServer: an HTTPS/1.1 server on 127.0.0.1 for tests, in the test's own process.
//
// It presents a certificate for 127.0.0.1 and localhost issued by the committed test CA
// (tests/peers/ca), which debug and sanitizer builds of the launcher trust; the `untrusted`
// option presents a self-signed certificate instead. Every request is recorded (method, target,
// headers, body) before it is answered. Each route (method and path, the query ignored) is told
// how to answer: a fixed Reply or a handler that builds one from the request. Unknown routes
// answer 404 with a JSON error body. Connections are kept alive like a real server's.
// Thread-safe: routes may be changed and records read while clients talk to it.
#include <chrono>
#include <cstdint>
#include <functional>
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

  static Reply json(int status, std::string body);  // with Content-Type application/json
};

using Handler = std::function<Reply(const RecordedRequest&)>;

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

  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path, Handler handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Those whose path (query ignored) is `path`.
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  // TCP connections accepted so far.
  std::size_t connections() const;
  void clear_records();

  struct Impl;  // the connection machinery (test_server.cpp)

 private:
  std::unique_ptr<Impl> impl_;
};

// The test CA's certificate (PEM), for test clients that talk to a TestServer.
std::string_view test_ca_pem();

}  // namespace morvala::test
