#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/random.h"

namespace morvala {

std::expected<std::string, std::string> secure_random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::unexpected(std::string(text));
  }
  return bytes;
}

}  // namespace morvala
