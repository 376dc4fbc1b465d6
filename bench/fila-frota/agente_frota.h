#pragma once
// The players' HTTP stack in the fleet benchmark: a small blocking HTTPS/1.1 client on Beast,
// every connection sharing one TLS context. A thousand libcurl agents in one process spend a
// storm on OpenSSL's process-wide locks (each libcurl connection makes a TLS context of its own),
// which a thousand launchers in a thousand processes never share; this client keeps the fleet's
// reads as cheap as each launcher's own. One connection per request, closed after the answer, as
// a launcher's is after a site restart. Honours the request's overall limit (15 s for the site).
#include <memory>

#include "platform/http_agent.h"

namespace morvala::bench {

std::unique_ptr<HttpAgent> fleet_agent(const TlsTrust& trust);

}  // namespace morvala::bench
