#include "connect_proxy.h"

// clang-format off
#include <utility>  // before Asio 1.74, which uses std::exchange without it
// clang-format on

#include <array>
#include <boost/asio.hpp>
#include <cctype>
#include <mutex>
#include <thread>

#include "change_signal.h"
#include "minisign_signer.h"

namespace morvala::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// The casts matter because std::tolower is undefined for negative values, which a plain char above
// 127 can have.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Returns a view into the caller's text, so it is valid only as long as that text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string> ConnectProxy::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

struct ConnectProxy::Impl {
  // Set before the io thread starts and left alone afterwards, so it is read without a lock.
  Options options;
  net::io_context io;
  // Built from `io`, so it must be declared after it.
  tcp::acceptor acceptor{io};
  std::thread thread;  // runs `io`; joined by ~ConnectProxy before any member goes
  std::uint16_t port = 0;

  mutable std::mutex mutex;
  std::vector<Request> requests;  // guarded by mutex
  mutable ChangeSignal changed;

  bool stopping = false;                         // io thread only
  // Weak pointers let a finished session free its sockets, while stop() can still close those in
  // use.
  std::vector<std::weak_ptr<tcp::socket>> open;  // io thread only

  // One client connection and, once tunnelled, its target.
  struct Session {
    std::shared_ptr<tcp::socket> client;
    std::shared_ptr<tcp::socket> target;
    // May hold more than the request's head, since a read can bring in bytes that follow it.
    net::streambuf head;
    // This session's place in `requests`. It stays valid because records are only ever appended.
    std::size_t index = 0;
    // Bytes passed to the client so far, compared with `cut_after`. The io thread keeps its own
    // count here and so needs no lock to decide.
    std::uint64_t down = 0;
  };

  // Dropping expired entries on each addition keeps the list from growing with every past
  // connection.
  void keep(const std::shared_ptr<tcp::socket>& socket) {
    std::erase_if(open, [](const auto& weak) { return weak.expired(); });
    open.push_back(socket);
  }

  void accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket accepted) {
      if (ec || stopping) return;
      auto session = std::make_shared<Session>();
      session->client = std::make_shared<tcp::socket>(std::move(accepted));
      keep(session->client);
      read_head(session);
      // The next accept is queued straight away, so several tunnels can be open together. After an
      // error or a stop none is queued, which lets io.run() come to an end.
      accept();
    });
  }

  void read_head(const std::shared_ptr<Session>& s) {
    // `length` counts up to and including the blank line, not everything that was read.
    net::async_read_until(*s->client, s->head, "\r\n\r\n",
                          [this, s](error_code ec, std::size_t length) {
                            if (ec || stopping) return close(s);
                            handle(s, length);
                          });
  }

  // The lock is released before notify(), so a waiting test's condition can take it through
  // requests().
  void record(Request request, const std::shared_ptr<Session>& s) {
    {
      std::lock_guard lock(mutex);
      s->index = requests.size();
      requests.push_back(std::move(request));
    }
    changed.notify();
  }

  // Goes by index, because another session's push_back may have moved the records since.
  void update(const std::shared_ptr<Session>& s, const std::function<void(Request&)>& change) {
    {
      std::lock_guard lock(mutex);
      change(requests[s->index]);
    }
    changed.notify();
  }

  void handle(const std::shared_ptr<Session>& s, std::size_t length) {
    std::string text(net::buffers_begin(s->head.data()),
                     net::buffers_begin(s->head.data()) + static_cast<std::ptrdiff_t>(length));
    // Removes the head alone; what remains belongs to the tunnel and is forwarded by connect().
    s->head.consume(length);
    Request request;
    std::string_view rest = text;
    const auto line_end = rest.find("\r\n");
    // "CONNECT example.com:443 HTTP/1.1" gives the method "CONNECT" and the target
    // "example.com:443".
    const std::string_view line = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 2);
    const auto space = line.find(' ');
    request.method = std::string(line.substr(0, space));
    const auto second = line.find(' ', space + 1);
    request.target = std::string(line.substr(space + 1, second - space - 1));
    while (!rest.empty() && !rest.starts_with("\r\n")) {
      const auto end = rest.find("\r\n");
      const std::string_view header = rest.substr(0, end);
      const auto colon = header.find(':');
      if (colon != std::string_view::npos) {
        request.headers.emplace_back(std::string(trim(header.substr(0, colon))),
                                     std::string(trim(header.substr(colon + 1))));
      }
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }

    int status = 200;
    // The order decides which status wins: a wrong method gives 405 even when refusing. In
    // `ask_password` mode the answer is 407 whatever credentials came; otherwise 407 needs
    // configured credentials that the header does not match.
    if (request.method != "CONNECT") {
      status = 405;
    } else if (options.mode == Mode::refuse) {
      status = 403;
    } else if (options.mode == Mode::ask_password ||
               (options.credentials && request.header("Proxy-Authorization") !=
                                           "Basic " + base64_encode(*options.credentials))) {
      status = 407;
    }
    request.status = status;
    // Copied because the request is moved into the records on the next line.
    const std::string target = request.target;
    // Recorded before any answer goes out, so a client that has its answer can already find the
    // request in requests().
    record(std::move(request), s);
    if (status != 200) {
      std::string answer = "HTTP/1.1 " + std::to_string(status) +
                           (status == 407   ? " Proxy Authentication Required\r\n"
                                              "Proxy-Authenticate: Basic realm=\"proxy de teste\"\r\n"
                            : status == 403 ? " Forbidden\r\n"
                                            : " Method Not Allowed\r\n") +
                           "Content-Length: 0\r\nConnection: close\r\n\r\n";
      // async_write does not copy its data, so the handler holds the string until the write is
      // done.
      auto bytes = std::make_shared<std::string>(std::move(answer));
      net::async_write(*s->client, net::buffer(*bytes),
                       [this, s, bytes](error_code, std::size_t) { close(s); });
      return;
    }
    connect(s, target);
  }

  void connect(const std::shared_ptr<Session>& s, const std::string& target) {
    // The last colon separates the port, as an IPv6 host has colons of its own: "[::1]:443" gives
    // "::1", once the brackets are removed, and "443". Without a colon the port is 443.
    const auto colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const std::string port_text = colon == std::string::npos ? "443" : target.substr(colon + 1);
    tcp::resolver resolver(io);
    error_code ec;
    // This lookup blocks the io thread, so other sessions wait while it runs.
    const auto endpoints = resolver.resolve(host, port_text, ec);
    s->target = std::make_shared<tcp::socket>(io);
    // Registered before connecting, so stop() can also close a socket whose connection is still
    // being made.
    keep(s->target);
    if (ec) return fail(s);
    net::async_connect(*s->target, endpoints, [this, s](error_code error, const tcp::endpoint&) {
      if (error || stopping) return fail(s);
      auto ok = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
      net::async_write(*s->client, net::buffer(*ok), [this, s, ok](error_code e, std::size_t) {
        if (e || stopping) return close(s);
        // Bytes the client sent after its request first.
        if (s->head.size() > 0) {
          const auto n = s->head.size();
          // Forwarded before pump_up() starts reading, or later bytes could overtake them on the
          // way to the target.
          auto early = std::make_shared<std::string>(net::buffers_begin(s->head.data()),
                                                     net::buffers_end(s->head.data()));
          s->head.consume(n);
          net::async_write(*s->target, net::buffer(*early),
                           [this, s, early](error_code, std::size_t) { pump_up(s); });
        } else {
          pump_up(s);
        }
        // Does not wait for the early bytes above, as the two directions are independent.
        pump_down(s);
      });
    });
  }

  // The record was stored with status 200 when the request was accepted, so it is corrected to 502
  // before the client hears of the failure.
  void fail(const std::shared_ptr<Session>& s) {
    update(s, [](Request& r) { r.status = 502; });
    auto bytes = std::make_shared<std::string>(
        "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    net::async_write(*s->client, net::buffer(*bytes),
                     [this, s, bytes](error_code, std::size_t) { close(s); });
  }

  // Client to target, at most `upload_rate` bytes a second: a tenth of it every 100 ms.
  void pump_up(const std::shared_ptr<Session>& s) {
    // A rate of 1000 gives slices of 100 bytes; rates below 10 still move one byte at a time. A
    // rate of 0 means no limit.
    const std::size_t slice =
        options.upload_rate ? std::max<std::size_t>(options.upload_rate / 10, 1) : 64 * 1024;
    auto chunk = std::make_shared<std::vector<char>>(std::min<std::size_t>(slice, 64 * 1024));
    // Taken before the read, so time spent waiting for the client counts towards the pause. After
    // a long silence the due time has already passed and the next read follows at once.
    auto started = std::chrono::steady_clock::now();
    s->client->async_read_some(net::buffer(*chunk), [=, this](error_code ec, std::size_t n) {
      if (ec || stopping) return close(s);
      update(s, [n](Request& r) { r.up += n; });
      net::async_write(
          *s->target, net::buffer(chunk->data(), n), [=, this](error_code e, std::size_t) {
            if (e || stopping) return close(s);
            if (!options.upload_rate) return pump_up(s);
            // n bytes take n / rate seconds on this line.
            const auto due = started + std::chrono::microseconds(n * 1000000 / options.upload_rate);
            // At a rate of 1000, 100 bytes are due 100000 microseconds after the start. The
            // handler owns the timer, because destroying it would cancel the wait.
            auto timer = std::make_shared<net::steady_timer>(io, due);
            timer->async_wait([this, s, timer](error_code te) {
              if (te || stopping) return close(s);
              pump_up(s);
            });
          });
    });
  }

  // Each read waits for the previous write to finish, so a slow client holds back the target and
  // one chunk at most is in memory.
  void pump_down(const std::shared_ptr<Session>& s) {
    auto chunk = std::make_shared<std::array<char, 16 * 1024>>();
    s->target->async_read_some(net::buffer(*chunk), [=, this](error_code ec, std::size_t n) {
      if (ec || stopping) return close(s);
      bool cut = false;
      // With `cut_after` 1000, 900 bytes already sent and 300 just read, `n` becomes 100, so the
      // client gets exactly 1000 bytes. The connection closes only after that last write.
      if (options.mode == Mode::cut && s->down + n >= options.cut_after) {
        n = static_cast<std::size_t>(options.cut_after - s->down);
        cut = true;
      }
      s->down += n;
      update(s, [n](Request& r) { r.down += n; });
      net::async_write(*s->client, net::buffer(chunk->data(), n),
                       [=, this](error_code e, std::size_t) {
                         if (e || stopping || cut) return close(s);
                         pump_down(s);
                       });
    });
  }

  // Closing both sockets makes the other direction's pending operation fail. Its handler then
  // calls this again, which is harmless, and lets go of the session.
  static void close(const std::shared_ptr<Session>& s) {
    error_code ignored;
    if (s->client) s->client->close(ignored);
    if (s->target) s->target->close(ignored);
  }

  // Runs on the io thread. The flag comes first, so handlers already queued end their sessions and
  // start nothing new. A pending upload timer is not cancelled; it runs out and then sees the
  // flag.
  void stop() {
    stopping = true;
    error_code ignored;
    acceptor.close(ignored);
    for (const auto& weak : open) {
      if (const auto socket = weak.lock()) socket->close(ignored);
    }
  }
};

// With port 0 the system picks a free one, so the port is read back after the bind. The first
// accept is queued before the thread starts, since io.run() returns at once when it has no work.
ConnectProxy::ConnectProxy(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Posted because the flag and the socket list belong to the io thread. The join then waits until
// no handler can touch the members about to be destroyed.
ConnectProxy::~ConnectProxy() {
  net::post(impl_->io, [impl = impl_.get()] { impl->stop(); });
  impl_->thread.join();
}

std::uint16_t ConnectProxy::port() const { return impl_->port; }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

// Returns a copy made under the lock, so the caller can inspect it while the proxy goes on
// recording.
std::vector<ConnectProxy::Request> ConnectProxy::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Includes tunnels that were refused or failed, as only the method is checked.
std::vector<std::string> ConnectProxy::targets() const {
  std::vector<std::string> out;
  for (const auto& request : requests()) {
    if (request.method == "CONNECT") out.push_back(request.target);
  }
  return out;
}

// The condition runs on the calling thread with no lock held, so it may call requests() or
// targets().
bool ConnectProxy::wait_for(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) const {
  return impl_->changed.wait_for(condition, timeout);
}

}  // namespace morvala::test
