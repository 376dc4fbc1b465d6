#pragma once
// Every HTTP request the launcher makes, noted in the support log when it ends: method, host and
// path (never the query), status, bytes received, milliseconds, or why no answer came; and the
// proxy's host when the request went through one (never its credentials).
#include <memory>

#include "platform/http_agent.h"
#include "registro/support_log.h"

namespace morvala {

// An agent that passes each request to `agent` and notes how it ended in `log`.
std::unique_ptr<HttpAgent> with_request_log(std::unique_ptr<HttpAgent> agent,
                                            const SupportLog& log, ProxyRule proxy = {});

}  // namespace morvala
