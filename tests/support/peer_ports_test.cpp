// The ports a test hands to a peer launcher, written over the names in its configuration.
#include "peer_ports.h"

#include <gtest/gtest.h>

namespace morvala::test {
namespace {

TEST(PeerPorts, WritesEachNamedPortOverItsName) {
  struct Case {
    const char* name;
    const char* text;
    const char* ports;
    const char* filled;
  };
  const Case cases[] = {
      {"no name", "url = \"https://127.0.0.1:443\"", "", "url = \"https://127.0.0.1:443\""},
      {"one name, twice",
       "url = \"https://127.0.0.1:{porta:site}\"\nm = \"https://127.0.0.1:{porta:site}/m\"",
       "site=41000", "url = \"https://127.0.0.1:41000\"\nm = \"https://127.0.0.1:41000/m\""},
      {"two names, a bare number", "u = \"https://h:{porta:site}\"\nporta = {porta:jogo}\n",
       "jogo=2,site=65535", "u = \"https://h:65535\"\nporta = 2\n"},
      {"unused names are fine", "porta = {porta:jogo}", "site=1,jogo=3,outro=4", "porta = 3"},
      {"leading zeros are dropped", "{porta:a_1}", "a_1=0080", "80"},
      {"a brace that is no name", "x = {a = 1} {porta", "", "x = {a = 1} {porta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filled = fill_peer_ports(c.text, c.ports);
    ASSERT_TRUE(filled.has_value()) << filled.error();
    EXPECT_EQ(*filled, c.filled);
  }
}

TEST(PeerPorts, RefusesMissingNamesAndMalformedValues) {
  struct Case {
    const char* name;
    const char* text;
    const char* ports;
    const char* says;
  };
  const Case cases[] = {
      {"variable not set", "porta = {porta:jogo}", "", "no port given for {porta:jogo}"},
      {"another name only", "{porta:site}", "jogo=5", "no port given for {porta:site}"},
      {"unclosed name", "url = \"https://h:{porta:site\"", "site=5", "not closed"},
      {"empty name", "{porta:}", "site=5", "not closed or not a name"},
      {"port zero", "{porta:site}", "site=0", "malformed entry \"site=0\""},
      {"port too large", "{porta:site}", "site=65536", "malformed entry"},
      {"not a number", "{porta:site}", "site=80x", "malformed entry"},
      {"negative", "{porta:site}", "site=-1", "malformed entry"},
      {"no equals sign", "{porta:site}", "site", "malformed entry"},
      {"no port", "{porta:site}", "site=", "malformed entry"},
      {"empty entry", "{porta:site}", "site=5,,jogo=6", "malformed entry \"\""},
      {"upper-case name", "{porta:site}", "SITE=5", "malformed entry"},
      {"a name twice", "{porta:site}", "site=5,site=6", "names \"site\" twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filled = fill_peer_ports(c.text, c.ports);
    ASSERT_FALSE(filled.has_value()) << *filled;
    EXPECT_NE(filled.error().find(c.says), std::string::npos) << filled.error();
  }
}

TEST(PeerPorts, TheVariableReadsBackAsTheSamePorts) {
  const PeerPorts ports = {{"site", 41234}, {"jogo", 7}};
  EXPECT_EQ(peer_ports_variable(ports), "MORVALA_PEER_PORTS=site=41234,jogo=7");
  EXPECT_EQ(fill_peer_ports("{porta:jogo}:{porta:site}", peer_ports_text(ports)), "7:41234");
}

TEST(PeerPorts, LoopbackAddressesChangePortOnceAndOtherNumbersStay) {
  EXPECT_EQ(
      with_loopback_ports(R"({"url":"https://127.0.0.1:41000/n","endereco":"localhost:41001",)"
                          R"("outro":"127.0.0.1:410001","conta":41000,"x":"h:41000"})",
                          {{41000, 27880}, {41001, 27881}}),
      R"({"url":"https://127.0.0.1:27880/n","endereco":"localhost:27881",)"
      R"("outro":"127.0.0.1:410001","conta":41000,"x":"h:41000"})");
  // A port written over is not written over again by a later pair.
  EXPECT_EQ(with_loopback_ports("127.0.0.1:2 127.0.0.1:1", {{1, 2}, {2, 3}}),
            "127.0.0.1:3 127.0.0.1:2");
}

}  // namespace
}  // namespace morvala::test
