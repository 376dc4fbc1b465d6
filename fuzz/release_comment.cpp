// The trusted comment of an installer's signature: an accepted one carries a version and a file
// name, neither empty nor holding a space or a tab.
#include "atualizacao/release_comment.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto comment =
      morvala::read_release_comment(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!comment) return 0;
  for (const std::string_view value :
       {std::string_view(comment->versao), std::string_view(comment->arquivo)}) {
    if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
