// What the sign-in listener does with a request line from any local program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "site/login.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // As the listener reads it: up to the first line feed, and only valid UTF-8.
  if (const auto end = line.find('\n'); end != std::string_view::npos)
    line = line.substr(0, end + 1);
  if (!morvala::valid_utf8(line)) return 0;
  const auto answer = morvala::answer_request_line(line, "estado-desta-tentativa");
  const std::string page = morvala::login_answer(answer.status, answer.message);
  if (answer.outcome == morvala::CallbackAnswer::Outcome::code && answer.code.empty()) {
    __builtin_trap();  // a code is never empty
  }
  if (answer.status != 200 && answer.outcome != morvala::CallbackAnswer::Outcome::wait) {
    __builtin_trap();
  }
  return page.empty() ? 1 : 0;
}
