// The game's `CrashUserData.json` as the crash list reads its error message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crash/crash_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto erro = morvala::erro_do_crash(text);
  if (erro && erro->empty()) __builtin_trap();  // an empty message counts as none
  return 0;
}
