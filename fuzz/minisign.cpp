// Minisign files as they arrive: the input is split at its NUL bytes into a public key file, a
// signature file and a signed content. Accepted files hold exactly the sizes the format fixes,
// their base64 is the one text of those bytes, and the check over the content never passes for
// a signature of another key.
#include "atualizacao/minisign.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "atualizacao/base64.h"

namespace {

std::string encode_base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

std::string_view next_part(std::string_view& input) {
  const auto cut = input.find('\0');
  const std::string_view part = input.substr(0, cut);
  input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view key_text = next_part(input);
  const std::string_view signature_text = next_part(input);
  const std::string_view content = input;

  // Strict base64: one accepted text per byte string.
  if (const auto bytes = morvala::decode_base64(key_text)) {
    if (encode_base64(*bytes) != key_text) __builtin_trap();
  }
  if (const auto line = morvala::read_minisign_key_line(key_text)) {
    if (line->id.size() != 8 || line->key.size() != 32) __builtin_trap();
  }

  const auto key = morvala::read_minisign_key_file(key_text);
  if (key && (key->id.size() != 8 || key->key.size() != 32)) __builtin_trap();
  const auto signature = morvala::read_minisign_signature(signature_text);
  if (signature && (signature->key_id.size() != 8 || signature->signature.size() != 64 ||
                    signature->global_signature.size() != 64 ||
                    signature->trusted_comment.find('\n') != std::string::npos)) {
    __builtin_trap();
  }
  if (key && signature) {
    const bool same_key = key->id == signature->key_id;
    if (morvala::check_minisign_key_id(*key, *signature).has_value() != same_key) {
      __builtin_trap();
    }
    const auto verified = morvala::verify_minisign(*key, *signature, content);
    if (verified && !same_key) __builtin_trap();
  }
  return 0;
}
