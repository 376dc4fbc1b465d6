#include "platform/websocket.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "connect_proxy.h"
#include "pattern.h"
#include "tcp_peer.h"
#include "test_clock.h"
#include "test_server.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::Reply;
using test::TestServer;
using test::WebSocketOptions;
using test::WebSocketRecord;

const TlsTrust kTrust{std::string(test::test_ca_pem())};
constexpr const char* kPath = "/api/fila/ao-vivo";

std::unique_ptr<WebSocket> open(TestServer& server, const HttpHeaders& headers = {}) {
  auto socket =
      connect_websocket(server.websocket_url() + kPath + "?servidor=teste-1", headers, kTrust);
  EXPECT_TRUE(socket) << (socket ? "" : socket.error());
  return socket ? std::move(*socket) : nullptr;
}

// Reads until a message arrives or a few seconds pass.
WebSocketMessage next(WebSocket& socket) {
  for (int i = 0; i < 50; ++i) {
    auto message = socket.read(100ms);
    if (message.kind != WebSocketMessage::Kind::none) return message;
  }
  return {};
}

// `size` lower-case letters in which no stretch repeats at a short distance, so a piece lost,
// doubled or misplaced when the message is put together shows.
std::string varied_text(std::size_t size) {
  std::string text = test::pattern_bytes(0, size);
  for (char& c : text) c = static_cast<char>('a' + (static_cast<unsigned char>(c) & 0x0F));
  return text;
}

TEST(WebSocket, HandshakeCarriesTheHeadersAndTextFlowsBothWays) {
  TestServer server;
  server.on_websocket(kPath);
  auto socket = open(server, {{"Authorization", "Bearer chave"}, {"User-Agent", "Teste/1"}});
  ASSERT_TRUE(socket);
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));

  const WebSocketRecord record = server.websockets(kPath).at(0);
  EXPECT_EQ(record.handshake.target, std::string(kPath) + "?servidor=teste-1");
  EXPECT_EQ(record.handshake.header("Authorization"), "Bearer chave");
  EXPECT_EQ(record.handshake.header("User-Agent"), "Teste/1");
  EXPECT_EQ(record.handshake.header("Upgrade"), "websocket");
  EXPECT_EQ(record.handshake.header("Sec-WebSocket-Version"), "13");
  EXPECT_TRUE(record.handshake.header("Sec-WebSocket-Key"));

  // Nothing sent yet: a read that does not wait finds nothing.
  EXPECT_EQ(socket->read(0ms).kind, WebSocketMessage::Kind::none);

  ASSERT_TRUE(socket->send_text("estado"));
  ASSERT_TRUE(server.wait_for([&] { return !server.websockets(kPath).at(0).received.empty(); }));
  EXPECT_EQ(server.websockets(kPath).at(0).received.at(0), (Frame{"estado", false}));

  server.send_frame(kPath, Frame{R"({"estado":"aguardando","posicao":3})"});
  server.send_frame(kPath, Frame{"\x01\x02", true});
  const auto text = next(*socket);
  EXPECT_EQ(text.kind, WebSocketMessage::Kind::text);
  EXPECT_EQ(text.data, R"({"estado":"aguardando","posicao":3})");
  const auto binary = next(*socket);
  EXPECT_EQ(binary.kind, WebSocketMessage::Kind::binary);

  socket->close();
  ASSERT_TRUE(server.wait_for([&] { return !server.websockets(kPath).at(0).open(); }));
  const WebSocketRecord ended = server.websockets(kPath).at(0);
  EXPECT_EQ(ended.end, WebSocketRecord::End::client_close);
  EXPECT_EQ(ended.close_code, 0);  // a close frame without a status code
}

TEST(WebSocket, PingsAreAnsweredWhileReading) {
  TestServer server;
  server.on_websocket(kPath);
  auto socket = open(server);
  ASSERT_TRUE(socket);
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));
  server.send_ping(kPath, "oi");
  for (int i = 0; i < 20 && server.websockets(kPath).at(0).pongs.empty(); ++i) {
    EXPECT_EQ(socket->read(50ms).kind, WebSocketMessage::Kind::none);
  }
  EXPECT_EQ(server.websockets(kPath).at(0).pongs, std::vector<std::string>{"oi"});
}

TEST(WebSocket, TheServerEndingTheConnectionEndsTheReads) {
  struct Case {
    const char* name;
    std::function<void(TestServer&)> end;
    WebSocketMessage::Kind kind;
  };
  const Case cases[] = {
      {"close frame", [](TestServer& s) { s.send_close(kPath); }, WebSocketMessage::Kind::closed},
      {"dropped", [](TestServer& s) { s.drop_websockets(kPath); }, WebSocketMessage::Kind::error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on_websocket(kPath);
    auto socket = open(server);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));
    c.end(server);
    EXPECT_EQ(next(*socket).kind, c.kind);
    EXPECT_FALSE(socket->send_text("estado"));
  }
}

// RFC 6455 (8.1): a client that receives a text frame that is not valid UTF-8 fails the
// connection; the live queue keeps that rule rather than ignoring the frame.
TEST(WebSocket, ATextFrameThatIsNotUtf8FailsTheConnection) {
  TestServer server;
  server.on_websocket(kPath);
  auto socket = open(server);
  ASSERT_TRUE(socket);
  ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));

  server.send_frame(kPath, Frame{"{\"estado\":\"aguardando\",\"x\":\"\xff\"}"});

  EXPECT_EQ(next(*socket).kind, WebSocketMessage::Kind::error);
  EXPECT_FALSE(socket->send_text("estado"));
  ASSERT_TRUE(server.wait_for([&] { return !server.websockets(kPath).at(0).open(); }));
}

// A queue state of a megabyte comes with its JSON around it: the connection takes messages of a
// few megabytes, read whole as soon as they are in however many polls they span, and fails on a
// longer one (close status 1009, "too big") rather than hold it.
TEST(WebSocket, MessagesUpToTheLimitArriveWholeAndPromptlyALongerOneFailsTheConnection) {
  struct Case {
    const char* name;
    std::size_t size;
    bool taken;
  } const cases[] = {
      {"a megabyte and its envelope", (std::size_t{1} << 20) + (64 << 10), true},
      {"the limit", kWebSocketMessageMax, true},
      {"one past the limit", kWebSocketMessageMax + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    server.on_websocket(kPath);
    auto socket = open(server);
    ASSERT_TRUE(socket);
    ASSERT_TRUE(server.wait_for([&] { return server.websockets_open(kPath) == 1; }));
    const std::string text = varied_text(c.size);

    const auto sent = std::chrono::steady_clock::now();
    server.send_frame(kPath, Frame{text});
    WebSocketMessage message;
    for (int poll = 0; poll < 100 && message.kind == WebSocketMessage::Kind::none; ++poll) {
      message = socket->read(150ms);  // the live queue's poll
    }
    const auto took = std::chrono::steady_clock::now() - sent;

    if (c.taken) {
      EXPECT_EQ(message.kind, WebSocketMessage::Kind::text);
      EXPECT_EQ(message.data.size(), text.size());
      EXPECT_TRUE(message.data == text);  // not EXPECT_EQ, which would print megabytes
      // Loopback moves megabytes in tens of milliseconds; a read that took one piece per poll
      // would need tens of seconds.
      EXPECT_LT(took, 3s);
      EXPECT_TRUE(socket->send_text("estado"));
    } else {
      EXPECT_EQ(message.kind, WebSocketMessage::Kind::error);
      EXPECT_FALSE(socket->send_text("estado"));
      ASSERT_TRUE(server.wait_for([&] { return !server.websockets(kPath).at(0).open(); }));
      EXPECT_EQ(server.websockets(kPath).at(0).close_code, 1009);
    }
  }
}

TEST(WebSocket, RefusedOrUntrustedConnectionsFail) {
  TestServer refusing;
  refusing.on_websocket(kPath, WebSocketOptions::refusing(Reply::json(401, "{}")));
  const auto refused = connect_websocket(refusing.websocket_url() + kPath, {}, kTrust);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("401"), std::string::npos) << refused.error();

  TestServer impostor({.untrusted = true});
  impostor.on_websocket(kPath);
  EXPECT_FALSE(connect_websocket(impostor.websocket_url() + kPath, {}, kTrust));
  EXPECT_EQ(impostor.websockets_accepted(kPath), 0u);

  TestServer server;
  server.on_websocket(kPath);
  EXPECT_FALSE(connect_websocket(server.websocket_url() + kPath, {}, TlsTrust{}));  // system only
  EXPECT_FALSE(connect_websocket("https://127.0.0.1:1/x", {}, kTrust));             // not wss
}

TEST(WebSocket, AHeaderValueWithALineBreakIsRefusedBeforeAnyTraffic) {
  TestServer server;
  server.on_websocket(kPath);
  const auto socket = connect_websocket(server.websocket_url() + kPath,
                                        {{"Authorization", "Bearer a\r\nX-Mais: b"}}, kTrust);
  ASSERT_FALSE(socket);
  EXPECT_EQ(server.connections(), 0u);
}

TEST(WebSocket, AStopRequestEndsAHangingHandshake) {
  TestServer server;
  server.on_websocket(kPath, WebSocketOptions::refusing(Reply{.action = Reply::Action::hang}));
  std::stop_source stop;
  std::thread stopper([&] {
    server.wait_for([&] { return !server.requests_to(kPath).empty(); });
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto socket =
      connect_websocket(server.websocket_url() + kPath, {}, kTrust, stop.get_token());
  stopper.join();
  EXPECT_FALSE(socket);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A read waiting for a message ends as soon as its stop request comes (nothing read), and the
// connection stays usable.
TEST(WebSocket, AStopRequestEndsAWaitingRead) {
  TestServer server;
  server.on_websocket(kPath);
  auto socket = open(server);
  ASSERT_TRUE(socket);
  std::stop_source stop;
  auto reading =
      std::async(std::launch::async, [&] { return socket->read(60s, stop.get_token()); });
  EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get().kind, WebSocketMessage::Kind::none);
  server.send_frame(kPath, Frame{"depois"});
  EXPECT_EQ(next(*socket).data, "depois");
}

// Peers that take the connection and then never answer: the TCP connection, the TLS handshake,
// a proxy's tunnel and the upgrade are bounded together by one deadline on the caller's clock,
// and the error names the step the peer went silent in.
TEST(WebSocket, APeerThatGoesSilentIsLeftAtTheOpeningsDeadline) {
  using test::ConnectProxy;
  using test::TcpPeer;
  TcpPeer no_tls({.mode = TcpPeer::Mode::silent});
  TestServer no_upgrade;
  no_upgrade.on_websocket(kPath, WebSocketOptions::refusing(Reply{.action = Reply::Action::hang}));
  TcpPeer no_tunnel({.mode = TcpPeer::Mode::silent});
  TestServer site;
  site.on_websocket(kPath);
  TcpPeer mute_site({.mode = TcpPeer::Mode::silent});
  ConnectProxy carrier;  // its tunnel opens (200), then nothing comes back through it
  struct Case {
    const char* name;
    std::string url;
    ProxyRule proxy;
    std::function<bool()> silent_now;  // waits until the client waits on the silent peer
    const char* error;
  } const cases[] = {
      {"TCP accepted, TLS never answered",
       "wss://127.0.0.1:" + std::to_string(no_tls.port()) + kPath,
       {},
       [&] {
         return no_tls.wait_for(
             [&] { return no_tls.connections() == 1 && !no_tls.received().at(0).empty(); });
       },
       "sem resposta em 15 s (TLS)"},
      {"the upgrade never answered",
       no_upgrade.websocket_url() + kPath,
       {},
       [&] { return no_upgrade.wait_for([&] { return !no_upgrade.requests_to(kPath).empty(); }); },
       "sem resposta em 15 s (handshake)"},
      {"a proxy that never answers the CONNECT", site.websocket_url() + kPath,
       test::through_proxy_at(no_tunnel.port()),
       [&] {
         return no_tunnel.wait_for(
             [&] { return no_tunnel.connections() == 1 && !no_tunnel.received().at(0).empty(); });
       },
       "sem resposta em 15 s (proxy)"},
      {"a proxy whose tunnel goes silent",
       "wss://127.0.0.1:" + std::to_string(mute_site.port()) + kPath,
       test::through_proxy_at(carrier.port()),
       [&] {
         return carrier.wait_for(
             [&] { return !carrier.requests().empty() && carrier.requests()[0].up > 0; });
       },
       "sem resposta em 15 s (TLS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestClock clock;
    auto opening = std::async(std::launch::async, [&] {
      return connect_websocket(c.url, {}, kTrust, {}, c.proxy, [&] { return clock.now(); });
    });
    ASSERT_TRUE(c.silent_now());
    clock.advance(kWebSocketOpenLimit - 100ms);
    // Looked at every 100 ms: three looks later it is still waiting.
    EXPECT_EQ(opening.wait_for(300ms), std::future_status::timeout);
    clock.advance(100ms);
    ASSERT_EQ(opening.wait_for(10s), std::future_status::ready);
    const auto socket = opening.get();
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error(), c.error);
  }
  EXPECT_EQ(site.websockets_accepted(kPath), 0u);
}

}  // namespace
}  // namespace morvala
