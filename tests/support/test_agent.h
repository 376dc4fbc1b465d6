#pragma once
// One HTTP agent for the whole test process, which trusts the test CA that signs the loopback
// peers' certificates (test_server.h).
#include <string>

#include "platform/http_agent.h"
#include "test_server.h"

namespace morvala::test {

inline HttpAgent& agent() {
  static auto* shared = make_http_agent({.trust = {std::string(test_ca_pem())}}).release();
  return *shared;
}

}  // namespace morvala::test
