// One HTTPS connection of a TestServer: TLS handshake, requests read one after another, each
// answered as its route says (fixed body, streamed body, close, hang, truncate) or handed over
// to a websocket session when it is an accepted upgrade.
#include <boost/beast/websocket/rfc6455.hpp>
#include <fstream>

#include "pattern.h"
#include "test_server_impl.h"

namespace morvala::test {

namespace {

// Largest slice of a body put into one write; a longer body goes out as several pieces, so a 256
// MiB answer is not built in memory.
constexpr std::size_t kPiece = 64 * 1024;

// Lower-case hexadecimal without leading zeros, as a chunk's size line wants it: 65536 gives
// "10000". The do-while makes 0 give "0" rather than an empty string.
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return text;
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " +
         std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
}

}  // namespace

// A session lives as long as something holds a shared pointer to it: the handler of a pending
// operation or, for a hanging answer, the server's list. When no operation is pending and nobody
// holds it, it is destroyed and its socket closes. Handlers that would carry on with the
// connection check the server's stopping flag first.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(TestServer::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket), server.tls), timer_(server.io) {}

  void start() {
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (!ec && !self->server_.stopping) self->read();
                            });
  }

  // After an upgrade the stream was moved into the websocket session, so it must not be touched
  // here. Otherwise closing the socket and cancelling the timer make the pending operations
  // complete, and their handlers let go of the session.
  void stop() {
    if (upgraded_) return;
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
    timer_.cancel();
  }

  // The one timer also serves reply delays and paced pieces; the flag makes sure a release cuts
  // short a stall and neither of those.
  void release() {
    if (in_stall_) timer_.cancel();
  }

 private:
  // The state of a streamed answer's body.
  struct Outgoing {
    Stream shape;
    std::ifstream file;
    std::uint64_t length = 0;
    // Body bytes fully written so far, without head or chunk framing; cut_after and stall_after
    // are compared with it.
    std::uint64_t sent = 0;
    bool chunked = false;
    bool stalled = false;    // the pause at stall_after has happened
    std::size_t record = 0;  // position among all stream records ever made
    std::string piece;       // reused for every piece, so memory stays flat
  };

  void read() {
    // Bodies as large as a crash report: Beast's default limit is 1 MiB.
    parser_.emplace();
    parser_->body_limit(std::uint64_t{512} * 1024 * 1024);
    // A parser takes one message, hence the new one for each request, while buffer_ stays: a read
    // may already have taken in the start of the next request.
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec && !self->server_.stopping) self->handle();
                     });
  }

  void handle() {
    request_ = parser_->release();
    RecordedRequest record;
    record.method = std::string(request_.method_string());
    record.target = std::string(request_.target());
    for (const auto& field : request_) {
      record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    record.body = request_.body();
    Decision decision = server_.decide(record, beast::websocket::is_upgrade(request_));
    if (auto* options = std::get_if<WebSocketOptions>(&decision)) {
      // Set before the stream is moved away, so that a later stop() leaves it alone.
      upgraded_ = true;
      start_websocket_session(server_, std::move(stream_), std::move(request_), std::move(record),
                              std::move(*options));
      return;
    }
    reply_ = std::move(std::get<Reply>(decision));
    if (reply_.delay.count() > 0) {
      timer_.expires_after(reply_.delay);
      // The error code is ignored, so a cancelled delay runs this handler too; the stopping flag
      // then decides whether the reply goes out.
      timer_.async_wait([self = shared_from_this()](beast::error_code) {
        if (!self->server_.stopping) self->act();
      });
    } else {
      act();
    }
  }

  void act() {
    switch (reply_.action) {
      case Reply::Action::close:
        close();
        return;
      case Reply::Action::hang:
        // No operation is pending from here on, so this reference is what keeps the session alive
        // and the socket open without an answer.
        server_.hanging.push_back(shared_from_this());
        return;
      case Reply::Action::truncate:
        write_truncated();
        return;
      case Reply::Action::answer:
        if (reply_.stream) {
          start_stream();
        } else {
          write_answer();
        }
        return;
    }
  }

  // Closes the TCP socket without a TLS close_notify, so the client sees a broken connection and
  // not an orderly end.
  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  // After a whole answer: the next request on a kept-alive connection, else a TLS close.
  void next(bool keep_alive) {
    if (server_.stopping) return;
    if (keep_alive) {
      read();
    } else {
      // The handler does nothing but hold the session until the TLS shutdown is over; letting go
      // of it then closes the socket.
      stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
    }
  }

  void write_answer() {
    // async_write refers to the response and does not copy it, so the handler shares ownership
    // until the write completes.
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(static_cast<unsigned>(reply_.status));
    // insert, unlike set, keeps earlier fields of the same name, so a reply can carry a header
    // twice.
    for (const auto& [name, value] : reply_.headers) response->insert(name, value);
    response->body() = reply_.body;
    response->prepare_payload();
    response->keep_alive(request_.keep_alive());
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (!ec) self->next(response->keep_alive());
                      });
  }

  // Announces the whole body but sends the first half and closes: of 11 bytes, "Content-Length:
  // 11" and 5 bytes go out. The text is put together by hand because prepare_payload would make
  // the length match what is sent.
  void write_truncated() {
    auto raw = std::make_shared<std::string>(status_line(reply_.status));
    for (const auto& [name, value] : reply_.headers) *raw += name + ": " + value + "\r\n";
    *raw += "Content-Length: " + std::to_string(reply_.body.size()) + "\r\n\r\n";
    *raw += reply_.body.substr(0, reply_.body.size() / 2);
    net::async_write(
        stream_, net::buffer(*raw),
        [self = shared_from_this(), raw](beast::error_code, std::size_t) { self->close(); });
  }

  void start_stream() {
    out_.emplace();
    Outgoing& out = *out_;
    out.shape = std::move(*reply_.stream);
    std::uint64_t size = out.shape.size;
    if (out.shape.file) {
      std::error_code error;
      size = std::filesystem::file_size(*out.shape.file, error);
      out.file.open(*out.shape.file, std::ios::binary);
      if (error || !out.file) {
        // Gives up before a stream record is made, so an unreadable file leaves no trace in the
        // stream records, and answers with a plain 500 in place of the route's reply.
        out_.reset();
        reply_ = Reply::json(500, R"({"codigo":"arquivo","erro":"Arquivo ilegível."})");
        write_answer();
        return;
      }
      out.file.seekg(static_cast<std::streamoff>(std::min(out.shape.from, size)));
    }
    size = std::min(size, out.shape.to);
    // The lengths are unsigned, so an offset past the end must be caught before subtracting: size
    // 10 from 20 gives 0, not a huge number. With size 1000, from 10 and to 21, the length is 11.
    out.length = out.shape.from < size ? size - out.shape.from : 0;
    out.chunked = !out.shape.announce_length;
    out.piece.reserve(kPiece + 32);
    server_.update([&] {
      // Counts the forgotten records too, so the number stays valid when the test clears the list:
      // with 3 forgotten and 2 held, this one is 5.
      out.record = server_.streams_forgotten + server_.stream_records.size();
      server_.stream_records.push_back(
          {.target = std::string(request_.target()), .from = out.shape.from, .length = out.length});
    });

    std::string head = status_line(reply_.status);
    for (const auto& [name, value] : reply_.headers) head += name + ": " + value + "\r\n";
    head += out.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                        : "Content-Length: " + std::to_string(out.length) + "\r\n";
    // HTTP/1.1 keeps connections open unless told otherwise, so closing is the one case that needs
    // a header.
    if (!request_.keep_alive()) head += "Connection: close\r\n";
    head += "\r\n";
    // The head is kept in the member because the buffer must outlive this function until the write
    // completes.
    out.piece = std::move(head);
    net::async_write(stream_, net::buffer(out.piece),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->end_stream(StreamRecord::State::broken);
                       self->send_piece();
                     });
  }

  // Sends one piece, and its write handler leads back here until the body ends. The order of the
  // checks matters: a body whose length equals cut_after counts as done, not cut, and a cut at the
  // same byte as a stall wins.
  void send_piece() {
    if (server_.stopping) return;
    Outgoing& out = *out_;
    if (out.sent == out.length) return finish_stream();
    if (out.sent == out.shape.cut_after) {
      close();
      return end_stream(StreamRecord::State::cut);
    }
    if (out.sent == out.shape.stall_after && !out.stalled) return stall();

    // A piece is shortened to end exactly on the next cut or stall point, since those are found by
    // equality above. With a stall after 70,000 bytes, the pieces before it are 65,536 and 4,464
    // bytes.
    std::uint64_t n = std::min<std::uint64_t>(kPiece, out.length - out.sent);
    if (out.shape.cut_after > out.sent) n = std::min(n, out.shape.cut_after - out.sent);
    if (!out.stalled && out.shape.stall_after > out.sent) {
      n = std::min(n, out.shape.stall_after - out.sent);
    }
    out.piece.clear();
    // Chunk framing: the size in hexadecimal, the data, then a line end. For 4,464 bytes the size
    // line is "1170".
    if (out.chunked) out.piece += hex(n) + "\r\n";
    const std::size_t at = out.piece.size();
    out.piece.resize(at + n);
    const std::span<char> data(out.piece.data() + at, n);
    if (out.shape.file) {
      out.file.read(data.data(), static_cast<std::streamsize>(n));
      if (static_cast<std::uint64_t>(out.file.gcount()) != n) {  // the file shrank meanwhile
        close();
        return end_stream(StreamRecord::State::broken);
      }
    } else {
      // The position is absolute in the pattern, so an answer that starts at an offset goes on
      // exactly where an earlier one stopped.
      fill_pattern(out.shape.from + out.sent, data);
    }
    if (out.chunked) out.piece += "\r\n";
    net::async_write(stream_, net::buffer(out.piece),
                     [self = shared_from_this(), n](beast::error_code ec, std::size_t) {
                       if (ec) return self->end_stream(StreamRecord::State::broken);
                       self->out_->sent += n;
                       self->note(StreamRecord::State::sending);
                       self->paced_piece();
                     });
  }

  // The next piece, after the stream's pace when it has one.
  void paced_piece() {
    // No wait follows the last piece; the stream finishes at once.
    if (out_->shape.pace.count() <= 0 || out_->sent == out_->length) return send_piece();
    timer_.expires_after(out_->shape.pace);
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      if (self->server_.stopping) return;
      self->send_piece();
    });
  }

  void stall() {
    Outgoing& out = *out_;
    out.stalled = true;
    in_stall_ = true;
    note(StreamRecord::State::stalled);
    if (out.shape.stall_for == Stream::kUntilReleased) {
      // An expiry at the end of time does not come, so it takes a cancel, from release() or
      // stop(), to end this wait.
      timer_.expires_at(net::steady_timer::time_point::max());
    } else {
      timer_.expires_after(out.shape.stall_for);
    }
    // Expiry and cancel are treated alike, which is how release() resumes the stream. As stalled
    // stays set, send_piece does not pause again at the same byte.
    timer_.async_wait([self = shared_from_this()](beast::error_code) {
      self->in_stall_ = false;
      if (self->server_.stopping) return;
      self->note(StreamRecord::State::sending);
      self->send_piece();
    });
  }

  void finish_stream() {
    if (!out_->chunked) return end_stream(StreamRecord::State::done);
    // The zero-length chunk that ends a chunked body; for an empty body it is all that is sent.
    // Without it the client would take the body as cut off.
    out_->piece = "0\r\n\r\n";
    net::async_write(
        stream_, net::buffer(out_->piece),
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->end_stream(ec ? StreamRecord::State::broken : StreamRecord::State::done);
        });
  }

  // note() reads out_, so it comes before the reset. Callers must not use their reference to the
  // outgoing state afterwards. Only a finished stream goes on to the next request, as after a cut
  // or a failed write the connection is of no use.
  void end_stream(StreamRecord::State state) {
    note(state);
    out_.reset();
    if (state == StreamRecord::State::done) next(request_.keep_alive());
  }

  // Copies the stream's progress into its record (unless the test forgot the records since).
  void note(StreamRecord::State state) {
    const std::uint64_t sent = out_->sent;
    const std::size_t record = out_->record;
    server_.update([&] {
      // A number below the forgotten count belongs to a record that is gone. Otherwise the
      // difference is its place in the list: record 5 with 4 forgotten is entry 1.
      if (record < server_.streams_forgotten) return;
      auto& entry = server_.stream_records[record - server_.streams_forgotten];
      entry.sent = sent;
      entry.state = state;
    });
  }

  TestServer::Impl& server_;
  TlsStream stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  Reply reply_;
  std::optional<Outgoing> out_;
  bool in_stall_ = false;
  bool upgraded_ = false;  // stream_ now belongs to a websocket session
};

void start_http_session(TestServer::Impl& server, tcp::socket socket) {
  auto session = std::make_shared<HttpSession>(server, std::move(socket));
  // The server's list holds weak references, so it does not keep finished sessions alive; the dead
  // ones are swept out whenever a connection arrives.
  std::erase_if(server.http_sessions, [](const auto& weak) { return weak.expired(); });
  server.http_sessions.push_back(session);
  session->start();
}

void stop_session(HttpSession& session) { session.stop(); }

void release_stall(HttpSession& session) { session.release(); }

}  // namespace morvala::test
