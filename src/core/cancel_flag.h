#pragma once
// A cancel flag shared between the command that starts a long operation and the operation.
// Raising it asks the operation to stop at its next check.
#include <atomic>
#include <memory>

namespace morvala {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline void raise(const CancelFlag& flag) {
  if (flag) flag->store(true);
}
inline bool raised(const CancelFlag& flag) { return flag && flag->load(); }

}  // namespace morvala
