#pragma once
// CancelFlag: a cancel flag shared between the command that starts a long operation and the
// operation itself. Raising it asks the operation to stop at its next check; the operation sees
// it through a stop token, so waits and transfers that take the token end at once. An empty
// flag (the default) stands for "no operation under way".
#include <stop_token>

namespace morvala {

class CancelFlag {
 public:
  CancelFlag() = default;
  static CancelFlag make() {
    CancelFlag flag;
    flag.source_ = std::stop_source();
    return flag;
  }
  explicit operator bool() const { return source_.stop_possible(); }
  void raise() const {
    auto source = source_;
    source.request_stop();
  }
  bool raised() const { return source_.stop_requested(); }
  std::stop_token token() const { return source_.get_token(); }
  friend bool operator==(const CancelFlag& a, const CancelFlag& b) {
    return a.source_ == b.source_;
  }

 private:
  std::stop_source source_{std::nostopstate};
};

}  // namespace morvala
