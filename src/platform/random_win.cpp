// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "platform/random.h"
#include "platform/windows_text.h"

namespace morvala {

std::expected<std::string, std::string> secure_random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count - done, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + done),
                                            piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      return std::unexpected("BCryptGenRandom falhou (" +
                             windows::error_text(static_cast<std::uint32_t>(status)) + ")");
    }
    done += piece;
  }
  return bytes;
}

}  // namespace morvala
