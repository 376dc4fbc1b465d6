#pragma once
// Emit: pushes an event to the page (name and JSON payload). Callable from any thread; the
// shell delivers it on its main thread. A failure to deliver is not reported.
#include <functional>
#include <string>

#include "core/json.h"

namespace morvala {

using Emit = std::function<void(const std::string& event, const json& payload)>;

}  // namespace morvala
