#include "platform/proxy.h"

namespace morvala {

ProxyRule system_proxy(const Environment& env) { return proxy_from_environment(env); }

}  // namespace morvala
