// One websocket connection of a TestServer, taken over from the HTTP session that read its
// upgrade request: accepts it, records what the client sends, and sends what the options and the
// test ask for, one write at a time.
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "test_server_impl.h"

namespace morvala::test {

namespace websocket = boost::beast::websocket;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(TestServer::Impl& server, TlsStream stream, RecordedRequest handshake,
                   WebSocketOptions options)
      : server_(server),
        ws_(std::move(stream)),
        handshake_(std::move(handshake)),
        path_(handshake_.path()),
        options_(std::move(options)) {}

  void start(http::request<http::string_body> request) {
    // Pings are answered by the stream itself; the callback only records them.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::close) return;
      server_.update([&] {
        auto& record = this->record();
        (kind == websocket::frame_type::ping ? record.pings : record.pongs)
            .emplace_back(payload.data(), payload.size());
      });
    });
    // The record is made while the 101 answer is built, so a client that sees the handshake
    // done always finds its connection recorded, and frames pushed from then on are kept.
    ws_.set_option(websocket::stream_base::decorator([this](websocket::response_type& response) {
      if (response.result() == http::status::switching_protocols) opening();
    }));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec || self->server_.stopping) return self->ended(ec);
      self->ready_ = true;
      self->write_next();
      self->read();
    });
  }

  const std::string& path() const { return path_; }

  bool push(Outgoing outgoing) {
    if (!open_) return false;
    if (outgoing.kind == Outgoing::Kind::drop) {
      drop();
    } else {
      queue_.push_back(std::move(outgoing));
      write_next();
    }
    return true;
  }

  void drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  WebSocketRecord& record() { return server_.websocket_records[id_ - 1]; }

  void opening() {
    server_.update([&] {
      id_ = server_.websocket_records.size() + 1;
      server_.websocket_records.push_back({.id = id_, .handshake = handshake_});
    });
    open_ = true;
    for (const auto& frame : options_.greeting) queue_.push_back({.frame = frame});
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->ended(ec);
      self->received();
    });
  }

  void received() {
    Frame frame{.data = beast::buffers_to_string(buffer_.data()), .binary = !ws_.got_text()};
    buffer_.consume(buffer_.size());
    server_.update([&] { record().received.push_back(frame); });
    if (options_.answer) {
      for (auto& reply : options_.answer(handshake_, frame)) {
        if (open_) queue_.push_back({.frame = std::move(reply)});
      }
      write_next();
    }
    if (!server_.stopping) read();
  }

  void ended(beast::error_code ec) {
    if (!open_) return;
    open_ = false;
    queue_.clear();
    // Once the server has sent its close, the closing handshake belongs to the close operation
    // and the pending read may end either way.
    WebSocketRecord::End end = WebSocketRecord::End::lost;
    if (closing_) {
      end = WebSocketRecord::End::server_close;
    } else if (ec == websocket::error::closed) {
      end = WebSocketRecord::End::client_close;
    }
    const auto code = static_cast<std::uint16_t>(ws_.reason().code);
    server_.update([&] {
      record().end = end;
      record().close_code = end == WebSocketRecord::End::lost ? 0 : code;
    });
  }

  void write_next() {
    if (writing_ || queue_.empty() || !ready_ || !open_ || server_.stopping) return;
    writing_ = true;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t = 0) {
      self->writing_ = false;
      if (!ec) self->write_next();  // a failed write: the pending read reports the end
    };
    switch (current_.kind) {
      case Outgoing::Kind::frame:
        ws_.text(!current_.frame.binary);
        ws_.async_write(net::buffer(current_.frame.data), done);
        return;
      case Outgoing::Kind::ping: {
        const std::string& payload = current_.frame.data;
        ws_.async_ping(
            websocket::ping_data(payload.data(), std::min<std::size_t>(125, payload.size())), done);
        return;
      }
      case Outgoing::Kind::close:
        closing_ = true;
        ws_.async_close(
            current_.code == 0 ? websocket::close_reason() : websocket::close_reason(current_.code),
            done);
        return;
      case Outgoing::Kind::drop:
        writing_ = false;
        drop();
        return;
    }
  }

  TestServer::Impl& server_;
  websocket::stream<TlsStream> ws_;
  const RecordedRequest handshake_;
  const std::string path_;
  const WebSocketOptions options_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  Outgoing current_;
  std::uint64_t id_ = 0;  // the record's id, once accepted
  bool open_ = false;     // accepted and not ended: takes frames to send
  bool ready_ = false;    // the handshake is over: frames may be written
  bool writing_ = false;
  bool closing_ = false;  // the server sent a close frame
};

void start_websocket_session(TestServer::Impl& server, TlsStream stream,
                             http::request<http::string_body> request, RecordedRequest handshake,
                             WebSocketOptions options) {
  auto session = std::make_shared<WebSocketSession>(server, std::move(stream), std::move(handshake),
                                                    std::move(options));
  std::erase_if(server.web_sockets, [](const auto& weak) { return weak.expired(); });
  server.web_sockets.push_back(session);
  session->start(std::move(request));
}

void stop_session(WebSocketSession& session) { session.drop(); }

const std::string& session_path(const WebSocketSession& session) { return session.path(); }

bool push(WebSocketSession& session, Outgoing outgoing) {
  return session.push(std::move(outgoing));
}

}  // namespace morvala::test
