/*
 * Runs a loopback TCP server on one background thread that records what each client sends and then
 * answers, stays silent or hangs up, as the mode says. A connection goes from accept() to serve()
 * to read(), which loops until the client ends and passes the socket to answer() and send_answer()
 * once a request is complete. The test's thread reads `received` under `mutex` and changes the
 * connection state by posting work to `io`.
 */
#include "tcp_peer.h"

// clang-format off
#include <utility>  // before Asio 1.74, which uses std::exchange without it
// clang-format on

#include <array>
#include <boost/asio.hpp>
#include <mutex>
#include <thread>

#include "change_signal.h"

namespace morvala::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Pending handlers own the sockets and timers they wait on, so `open` and `delays` hold weak
// pointers: a finished connection frees itself, while stop() can still reach the live ones.
struct TcpPeer::Impl {
  Options options;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;      // runs `io`; joined by ~TcpPeer before any member goes
  std::uint16_t port = 0;  // set before the thread starts

  mutable std::mutex mutex;
  std::vector<std::string> received;  // guarded by mutex
  mutable ChangeSignal changed;       // notified after each change of `received`

  bool stopping = false;                           // io thread only
  bool released = false;                           // io thread only
  std::vector<std::weak_ptr<tcp::socket>> open;    // io thread only
  std::vector<std::shared_ptr<tcp::socket>> held;  // io thread only: answers waiting for release
  std::vector<std::weak_ptr<net::steady_timer>> delays;  // io thread only

  void accept();
  void serve(std::shared_ptr<tcp::socket> socket, std::size_t index);
  void read(std::shared_ptr<tcp::socket> socket, std::size_t index, bool answered);
  void answer(std::shared_ptr<tcp::socket> socket);
  void send_answer(std::shared_ptr<tcp::socket> socket);
  void stop();
};

void TcpPeer::Impl::accept() {
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket accepted) {
    // An accept that has already completed may be queued when stop() runs, with `ec` clear;
    // `stopping` catches it, and the new socket closes as it is destroyed.
    if (ec || stopping) return;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex);
      // Entries are never removed, so the index stays right for the connection's whole life, where
      // a reference would dangle once the vector grows. The third connection gets index 2.
      index = received.size();
      received.emplace_back();
    }
    changed.notify();
    auto socket = std::make_shared<tcp::socket>(std::move(accepted));
    std::erase_if(open, [](const auto& weak) { return weak.expired(); });
    open.push_back(socket);
    serve(socket, index);
    accept();
  });
}

void TcpPeer::Impl::serve(std::shared_ptr<tcp::socket> socket, std::size_t index) {
  if (options.mode == Mode::close) {
    boost::system::error_code ignored;
    socket->close(ignored);
    return;
  }
  read(std::move(socket), index, false);
}

// Each call starts one read, and its handler starts the next. `answered` travels along the chain
// so that a connection is answered once, even though its recorded bytes still contain the blank
// line.
void TcpPeer::Impl::read(std::shared_ptr<tcp::socket> socket, std::size_t index, bool answered) {
  auto chunk = std::make_shared<std::array<char, 4096>>();
  socket->async_read_some(net::buffer(*chunk), [this, socket, index, answered, chunk](
                                                   boost::system::error_code ec, std::size_t n) {
    bool request_complete = false;
    {
      std::lock_guard lock(mutex);
      received[index].append(chunk->data(), n);
      // Searches everything received so far, because the blank line may arrive split between two
      // reads.
      request_complete = received[index].find("\r\n\r\n") != std::string::npos;
    }
    if (n > 0) changed.notify();
    if (stopping) return;
    // `ec` counts too: a client that ends its sending without a blank line still gets its answer.
    // No read follows in that case, and the socket lives on in whatever answer() hands it to.
    if (options.mode == Mode::answer && !answered && (request_complete || ec)) {
      answer(socket);
      if (ec) return;
      return read(socket, index, true);
    }
    if (ec) {
      boost::system::error_code ignored;
      socket->close(ignored);
      return;
    }
    read(socket, index, answered);
  });
}

void TcpPeer::Impl::answer(std::shared_ptr<tcp::socket> socket) {
  // Also called by release(), after `released` is set; a delay therefore starts only then for a
  // held answer.
  if (options.held && !released) {
    held.push_back(std::move(socket));
    return;
  }
  if (options.delay > std::chrono::milliseconds(0)) {
    auto timer = std::make_shared<net::steady_timer>(io, options.delay);
    std::erase_if(delays, [](const auto& weak) { return weak.expired(); });
    delays.push_back(timer);
    timer->async_wait([this, socket, timer](boost::system::error_code ec) {
      // A timer that expired just before stop() cancelled it reports no error, hence the second
      // test.
      if (!ec && !stopping) send_answer(socket);
    });
    return;
  }
  send_answer(std::move(socket));
}

void TcpPeer::Impl::send_answer(std::shared_ptr<tcp::socket> socket) {
  // The write needs the bytes until it completes, so its handler shares ownership of this copy.
  auto bytes = std::make_shared<std::string>(options.answer);
  net::async_write(*socket, net::buffer(*bytes),
                   [socket, bytes](boost::system::error_code, std::size_t) {
                     boost::system::error_code ignored;
                     // Ends the sending side alone: the client sees the end of the answer while
                     // read() goes on recording.
                     socket->shutdown(tcp::socket::shutdown_send, ignored);
                   });
}

// Runs on the io thread. Closing and cancelling makes the pending operations complete, and with
// `stopping` set they start no new ones, so run() runs out of work and the destructor's join
// returns.
void TcpPeer::Impl::stop() {
  stopping = true;
  held.clear();
  for (const auto& weak : delays) {
    if (const auto timer = weak.lock()) timer->cancel();
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
  for (const auto& weak : open) {
    if (const auto socket = weak.lock()) socket->close(ignored);
  }
}

TcpPeer::TcpPeer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Read back after bind, since port 0 lets the system choose.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts: run() returns at once when it has no work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TcpPeer::~TcpPeer() {
  net::post(impl_->io, [impl = impl_.get()] { impl->stop(); });
  impl_->thread.join();
}

std::uint16_t TcpPeer::port() const { return impl_->port; }

std::vector<std::string> TcpPeer::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

void TcpPeer::release() {
  net::post(impl_->io, [impl = impl_.get()] {
    // Set before the loop, or answer() would put each socket back in `held`.
    impl->released = true;
    for (auto& socket : std::exchange(impl->held, {})) {
      // read() may have closed a held connection meanwhile, when its client ended.
      if (socket->is_open()) impl->answer(socket);
    }
  });
}

std::size_t TcpPeer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received.size();
}

bool TcpPeer::wait_for(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout) const {
  return impl_->changed.wait_for(condition, timeout);
}

std::uint16_t unused_port() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace morvala::test
