/*
 * Serves HTTPS and secure websockets on loopback from one background thread, with answers the test
 * sets up as routes. Each accepted connection becomes a session that asks decide() what to do with
 * a request; decide() records the request, then picks a websocket route, an ordinary route or a
 * 404. Routes and records are shared with the test's thread under `mutex`, while calls that act on
 * live sessions are carried to the io thread through on_io().
 */
#include "test_server.h"

#include <algorithm>
#include <stdexcept>

#include "test_server_impl.h"

namespace morvala {
// Without `extern` a const at namespace scope would be local to this file, and these could not
// name definitions made elsewhere.
extern const std::string_view kTestCaPem;
extern const std::string_view kTestServerPem;
extern const std::string_view kTestServerKey;
extern const std::string_view kUntrustedPem;
extern const std::string_view kUntrustedKey;
}  // namespace morvala

namespace morvala::test {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes its length from `a` alone and would read
  // past a shorter `b`. The casts matter as well: std::tolower is undefined for negative char
  // values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Builds keys such as "GET /a". An HTTP method holds no space, so two different pairs cannot give
// the same key; case counts in both parts.
std::string route_key(const std::string& method, const std::string& path) {
  return method + " " + path;
}

// Drops the sessions that are gone, then calls `act` on each live one.
template <class Session, class Act>
std::size_t each_live(std::vector<std::weak_ptr<Session>>& sessions, Act act) {
  std::erase_if(sessions, [](const auto& session) { return session.expired(); });
  std::size_t count = 0;
  for (const auto& weak : sessions) {
    // Counts the sessions for which `act` returned true, not all the live ones. The pointer from
    // lock() keeps the session alive during the call. `act` must not add to `sessions`, which
    // could invalidate this loop.
    if (const auto session = weak.lock()) count += act(*session) ? 1 : 0;
  }
  return count;
}

}  // namespace

// Without a "?" find() gives npos, and substr(0, npos) is the whole target. "/a?b=1" gives "/a".
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

// For "/a?b=1" the mark is at 2 and the result is "b=1". A bare "/a?" gives an empty text, just
// like a target without a query.
std::string RecordedRequest::query() const {
  const auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

Reply Reply::json(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

Reply Reply::streamed(Stream stream, int status) {
  Reply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "application/octet-stream"}};
  reply.stream = std::move(stream);
  return reply;
}

WebSocketOptions WebSocketOptions::refusing(Reply reply) {
  WebSocketOptions options;
  // The lambda keeps the reply and returns a copy at each call, so one set of options can refuse
  // many handshakes.
  options.refuse = [reply = std::move(reply)](const RecordedRequest&) { return reply; };
  return options;
}

std::string_view test_ca_pem() { return kTestCaPem; }

// Copies the matching route under the lock and calls it after the lock is released, so a handler
// or `refuse` may call on() or requests() without deadlock. A route replaced meanwhile affects
// later requests only. The request is recorded first, so a test that sees the answer also finds
// the record.
Decision TestServer::Impl::decide(const RecordedRequest& request, bool upgrade) {
  Handler handler;
  std::optional<WebSocketOptions> websocket;
  {
    std::lock_guard lock(mutex);
    records.push_back(request);
    if (upgrade) {
      if (auto it = websocket_routes.find(request.path()); it != websocket_routes.end()) {
        websocket = it->second;
      }
    }
    if (auto it = routes.find(route_key(request.method, request.path())); it != routes.end()) {
      handler = it->second;
    }
  }
  changed.notify();
  // A websocket route wins over an ordinary one for an upgrade. An upgrade on a path without a
  // websocket route falls through and is answered like a plain request. When `refuse` is missing
  // or returns nothing, the options themselves are returned and the upgrade is accepted.
  if (websocket) {
    if (websocket->refuse) {
      if (auto refusal = websocket->refuse(request)) return std::move(*refusal);
    }
    return std::move(*websocket);
  }
  if (!handler) {
    return Reply::json(404, R"({"codigo":"nao_encontrado","erro":"Rota desconhecida."})");
  }
  return handler(request);
}

void TestServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec || stopping) return;
    // Counted before the session starts, so connections() already includes a connection whose
    // request is being handled.
    update([&] { ++accepted; });
    start_http_session(*this, std::move(socket));
    accept();
  });
}

// Runs on the io thread, posted by the destructor. `stopping` comes first so that an accept
// already completed starts no new session; then the sessions are stopped, and `hanging` lets go of
// what it holds.
void TestServer::Impl::stop() {
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  each_live(http_sessions, [](HttpSession& session) {
    stop_session(session);
    // The value only feeds each_live's count, which is not used here.
    return true;
  });
  each_live(web_sockets, [](WebSocketSession& session) {
    stop_session(session);
    return true;
  });
  hanging.clear();
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>()) {
  // Certificate and key are chosen by the same option because they must belong together: a private
  // key that does not match the certificate cannot serve a handshake.
  const std::string_view cert = options.untrusted ? kUntrustedPem : kTestServerPem;
  const std::string_view key = options.untrusted ? kUntrustedKey : kTestServerKey;
  impl_->tls.use_certificate_chain(net::buffer(cert.data(), cert.size()));
  impl_->tls.use_private_key(net::buffer(key.data(), key.size()), ssl::context::pem);

  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // With port 0 the real number is known only after bind. It is stored before the thread starts
  // and port() reads it without the lock.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Gives run() its first work; a thread started on an idle context would end at once.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TestServer::~TestServer() {
  // Closing everything leaves the context without work: run() returns and the thread ends.
  net::post(impl_->io, [impl = impl_.get()] { impl->stop(); });
  impl_->thread.join();
}

std::uint16_t TestServer::port() const { return impl_->port; }

std::string TestServer::url() const { return "https://127.0.0.1:" + std::to_string(port()); }

std::string TestServer::websocket_url() const {
  return "wss://127.0.0.1:" + std::to_string(port());
}

void TestServer::on(const std::string& method, const std::string& path, Reply reply) {
  // Wraps the fixed reply in a handler that returns a fresh copy for each request, so decide() has
  // one kind of route to deal with.
  on(method, path, Handler([reply](const RecordedRequest&) { return reply; }));
}

void TestServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // Setting a method and path again replaces the earlier handler.
  impl_->routes[route_key(method, path)] = std::move(handler);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> TestServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> found;
  // requests() returns a copy, so moving entries out of it leaves the server's records whole.
  for (auto& request : requests()) {
    if (request.path() == path) found.push_back(std::move(request));
  }
  return found;
}

std::size_t TestServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

void TestServer::clear_records() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
  // Keeps the sum of forgotten and present streams unchanged by the clearing: with 3 records and
  // none forgotten, it goes from 0 + 3 to 3 + 0.
  impl_->streams_forgotten += impl_->stream_records.size();
  impl_->stream_records.clear();
}

std::vector<StreamRecord> TestServer::streams() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->stream_records;
}

void TestServer::release_stalls() {
  // Sessions belong to the io thread, so the work goes there instead of taking `mutex`.
  impl_->on_io([impl = impl_.get()] {
    each_live(impl->http_sessions, [](HttpSession& session) {
      release_stall(session);
      return true;
    });
  });
}

void TestServer::on_websocket(const std::string& path, WebSocketOptions options) {
  std::lock_guard lock(impl_->mutex);
  impl_->websocket_routes[path] = std::move(options);
}

std::vector<WebSocketRecord> TestServer::websockets(const std::string& path) const {
  std::vector<WebSocketRecord> found;
  std::lock_guard lock(impl_->mutex);
  // These records outlast their sessions, so closed connections are found here too.
  for (const auto& record : impl_->websocket_records) {
    if (record.handshake.path() == path) found.push_back(record);
  }
  return found;
}

std::size_t TestServer::websockets_open(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(
      std::ranges::count_if(impl_->websocket_records, [&](const WebSocketRecord& record) {
        return record.open() && record.handshake.path() == path;
      }));
}

std::size_t TestServer::websockets_accepted(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::ranges::count_if(
      impl_->websocket_records,
      [&](const WebSocketRecord& record) { return record.handshake.path() == path; }));
}

namespace {

// Shared by the four calls below. The path is tested first, so push() is not reached for other
// paths, and the result counts the sessions where push() returned true. The lambda captures by
// reference, which relies on on_io() returning only after it has run.
std::size_t push_to(TestServer::Impl& impl, const std::string& path, const Outgoing& outgoing) {
  return impl.on_io([&] {
    return each_live(impl.web_sockets, [&](WebSocketSession& session) {
      return session_path(session) == path && push(session, outgoing);
    });
  });
}

}  // namespace

std::size_t TestServer::send_frame(const std::string& path, Frame frame) {
  return push_to(*impl_, path, {.kind = Outgoing::Kind::frame, .frame = std::move(frame)});
}

std::size_t TestServer::send_ping(const std::string& path, std::string payload) {
  return push_to(*impl_, path,
                 {.kind = Outgoing::Kind::ping, .frame = {.data = std::move(payload)}});
}

std::size_t TestServer::send_close(const std::string& path, std::uint16_t code) {
  return push_to(*impl_, path, {.kind = Outgoing::Kind::close, .code = code});
}

std::size_t TestServer::drop_websockets(const std::string& path) {
  // Carries neither a frame nor a code, as no close frame is sent.
  return push_to(*impl_, path, {.kind = Outgoing::Kind::drop});
}

bool TestServer::wait_for(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) const {
  // The condition may call requests() or streams(), which take `mutex` themselves, so it must not
  // be called with that mutex held.
  return impl_->changed.wait_for(condition, timeout);
}

}  // namespace morvala::test
