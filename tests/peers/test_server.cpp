#include "test_server.h"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace morvala {
extern const std::string_view kTestCaPem;
extern const std::string_view kTestServerPem;
extern const std::string_view kTestServerKey;
extern const std::string_view kUntrustedPem;
extern const std::string_view kUntrustedKey;
}  // namespace morvala

namespace morvala::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string route_key(const std::string& method, const std::string& path) {
  return method + " " + path;
}

}  // namespace

std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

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

std::string_view test_ca_pem() { return kTestCaPem; }

struct TestServer::Impl {
  net::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::string, Handler> routes;       // guarded by mutex
  std::vector<RecordedRequest> records;        // guarded by mutex
  std::size_t accepted = 0;                    // guarded by mutex
  std::vector<std::shared_ptr<void>> hanging;  // io thread only

  Reply answer_for(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      records.push_back(request);
      if (auto it = routes.find(route_key(request.method, request.path())); it != routes.end()) {
        handler = it->second;
      }
    }
    if (!handler) {
      return Reply::json(404, R"({"codigo":"nao_encontrado","erro":"Rota desconhecida."})");
    }
    return handler(request);
  }

  void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(TestServer::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket), server.tls), timer_(server.io) {}

  void start() {
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (!ec) self->read();
                            });
  }

 private:
  void read() {
    // Bodies as large as a crash report: Beast's default limit is 1 MiB.
    parser_.emplace();
    parser_->body_limit(std::uint64_t{512} * 1024 * 1024);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->handle();
                     });
  }

  void handle() {
    RecordedRequest record;
    request_ = parser_->release();
    record.method = std::string(request_.method_string());
    record.target = std::string(request_.target());
    for (const auto& field : request_) {
      record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    record.body = request_.body();
    reply_ = server_.answer_for(record);
    if (reply_.delay.count() > 0) {
      timer_.expires_after(reply_.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code) { self->act(); });
    } else {
      act();
    }
  }

  void act() {
    switch (reply_.action) {
      case Reply::Action::close:
        beast::get_lowest_layer(stream_).socket().close();
        return;
      case Reply::Action::hang:
        server_.hanging.push_back(shared_from_this());
        return;
      case Reply::Action::truncate:
        write_truncated();
        return;
      case Reply::Action::answer:
        write_answer();
        return;
    }
  }

  void write_answer() {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(reply_.status));
    for (const auto& [name, value] : reply_.headers) response->insert(name, value);
    response->body() = reply_.body;
    response->prepare_payload();
    response->keep_alive(request_.keep_alive());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (response->keep_alive()) {
                          self->read();
                        } else {
                          self->stream_.async_shutdown([self](beast::error_code) {});
                        }
                      });
  }

  void write_truncated() {
    auto raw =
        std::make_shared<std::string>("HTTP/1.1 " + std::to_string(reply_.status) + " OK\r\n");
    for (const auto& [name, value] : reply_.headers) *raw += name + ": " + value + "\r\n";
    *raw += "Content-Length: " + std::to_string(reply_.body.size()) + "\r\n\r\n";
    *raw += reply_.body.substr(0, reply_.body.size() / 2);
    net::async_write(stream_, net::buffer(*raw),
                     [self = shared_from_this(), raw](beast::error_code, std::size_t) {
                       beast::get_lowest_layer(self->stream_).socket().close();
                     });
  }

  TestServer::Impl& server_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  Reply reply_;
};

}  // namespace

void TestServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    {
      std::lock_guard lock(mutex);
      ++accepted;
    }
    std::make_shared<Session>(*this, std::move(socket))->start();
    accept();
  });
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>()) {
  const std::string_view cert = options.untrusted ? kUntrustedPem : kTestServerPem;
  const std::string_view key = options.untrusted ? kUntrustedKey : kTestServerKey;
  impl_->tls.use_certificate_chain(net::buffer(cert.data(), cert.size()));
  impl_->tls.use_private_key(net::buffer(key.data(), key.size()), ssl::context::pem);

  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TestServer::~TestServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t TestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TestServer::url() const { return "https://127.0.0.1:" + std::to_string(port()); }

void TestServer::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, Handler([reply](const RecordedRequest&) { return reply; }));
}

void TestServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[route_key(method, path)] = std::move(handler);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> TestServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> found;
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
}

}  // namespace morvala::test
