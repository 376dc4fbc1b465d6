// User-scoped protection on Windows: DPAPI (CryptProtectData), bound to the Windows user's
// credentials; the entropy is passed as DPAPI's optional entropy.
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#include <memory>

#include "platform/protection.h"
#include "platform/windows_text.h"

namespace morvala {

namespace {

struct LocalFreeDeleter {
  void operator()(BYTE* data) const { LocalFree(data); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

std::expected<std::string, std::string> protect_for_user(std::string_view plaintext,
                                                         std::string_view entropy) {
  if (plaintext.size() > 0x7fffffff || entropy.size() > 0x7fffffff) {
    return std::unexpected(std::string("dados grandes demais"));
  }
  DATA_BLOB in = blob_of(plaintext);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::unexpected(windows::last_error_text());
  }
  LocalBytes owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

std::optional<std::string> unprotect_for_user(std::string_view blob, std::string_view entropy) {
  if (blob.empty() || blob.size() > 0x7fffffff || entropy.size() > 0x7fffffff) return std::nullopt;
  DATA_BLOB in = blob_of(blob);
  DATA_BLOB extra = blob_of(entropy);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  LocalBytes owned(out.pbData);
  std::string plaintext(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return plaintext;
}

}  // namespace morvala
