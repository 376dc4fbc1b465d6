// Site answers as map_response turns them into values or errors: any status, body and
// completeness, for signed and unsigned calls.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "site/site_client.h"

namespace {

struct Site {
  std::unique_ptr<morvala::HttpAgent> agent = morvala::make_http_agent({});
  // A 401 on a signed call erases the key: a folder that does not exist keeps that harmless.
  morvala::KeyStore keys{std::filesystem::path("/nonexistent/morvala-fuzz"), {}};
  morvala::SiteClient client{"https://morvala.com.br", *agent, keys};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Site site;
  if (size < 3) return 0;
  morvala::HttpAnswer answer;
  answer.status = (data[0] << 8 | data[1]) % 1000;
  answer.complete = (data[2] & 1) != 0;
  const bool authenticated = (data[2] & 2) != 0;
  answer.body.assign(reinterpret_cast<const char*>(data) + 3, size - 3);
  const auto mapped = site.client.map_response(answer, authenticated);
  if (!mapped && mapped.error().mensagem.empty()) __builtin_trap();
  return 0;
}
