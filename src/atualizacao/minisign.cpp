/*
 * Reads minisign keys and signatures from text and checks content against them. Both file readers
 * cap the size, split the text into lines, and decode the base64 lines into fixed-size fields cut
 * by offset. Verification takes those fields as given: it compares key ids, builds the signed
 * message from the content, then checks the two Ed25519 signatures. The readers establish the
 * field lengths that this step relies on.
 */
#include "atualizacao/minisign.h"

#include <vector>

#include "atualizacao/base64.h"
#include "platform/crypto.h"

namespace morvala {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Signature files and key files are a few hundred bytes; comments are single lines.
constexpr std::size_t kMaxText = 8 * 1024;

// The text's lines without their "\n" or "\r\n"; a final line break ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into the caller's text, which must outlive them. "a\r\n\nb" gives "a", ""
  // and "b", while "a\n" gives just "a", so a final line break adds no empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // This must come before the removal below: npos + 1 wraps to zero, so nothing would be removed
    // and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// Lines after `used` must be blank.
bool only_blank_after(const std::vector<std::string_view>& lines, std::size_t used) {
  for (std::size_t i = used; i < lines.size(); ++i) {
    if (!trim(lines[i]).empty()) return false;
  }
  return true;
}

}  // namespace

std::expected<MinisignKey, std::string> read_minisign_key_line(std::string_view line) {
  const auto bytes = decode_base64(trim(line));
  if (!bytes) return std::unexpected("a linha da chave não é base64");
  // 42 is 2 bytes of algorithm, 8 of key id and 32 of key. Checking the total first lets the cuts
  // below use fixed offsets.
  if (bytes->size() != 42) {
    return std::unexpected("a chave tem " + std::to_string(bytes->size()) + " bytes em vez de 42");
  }
  if (bytes->substr(0, 2) != "Ed") return std::unexpected("a chave não é Ed25519");
  return MinisignKey{.id = bytes->substr(2, 8), .key = bytes->substr(10, 32)};
}

std::expected<MinisignKey, std::string> read_minisign_key_file(std::string_view text) {
  if (text.size() > kMaxText) return std::unexpected("o arquivo da chave é grande demais");
  const auto lines = lines_of(text);
  if (lines.empty() || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected("falta a linha \"untrusted comment: \"");
  }
  if (lines.size() < 2) return std::unexpected("falta a linha da chave");
  if (!only_blank_after(lines, 2)) return std::unexpected("há linhas a mais depois da chave");
  return read_minisign_key_line(lines[1]);
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text) {
  if (text.size() > kMaxText) return std::unexpected("o arquivo de assinatura é grande demais");
  const auto lines = lines_of(text);
  if (lines.empty() || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected("falta a linha \"untrusted comment: \"");
  }
  if (lines.size() < 2) return std::unexpected("falta a linha da assinatura");
  const auto signature = decode_base64(trim(lines[1]));
  // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature, cut at offsets 0, 2 and 10 below.
  if (!signature || signature->size() != 74) {
    return std::unexpected("a linha da assinatura não tem 74 bytes em base64");
  }
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return std::unexpected("o algoritmo da assinatura é desconhecido");
  }
  // Each line's presence is tested before it is indexed, so a file cut short is reported by the
  // first line it lacks.
  if (lines.size() < 3 || !lines[2].starts_with(kTrusted)) {
    return std::unexpected("falta a linha \"trusted comment: \"");
  }
  if (lines.size() < 4) return std::unexpected("falta a assinatura global");
  const auto global = decode_base64(trim(lines[3]));
  if (!global || global->size() != 64) {
    return std::unexpected("a assinatura global não tem 64 bytes em base64");
  }
  if (!only_blank_after(lines, 4)) return std::unexpected("há linhas a mais na assinatura");
  // The comment is copied without trimming, since its exact text is signed: a trailing space
  // stays, and only the line ending has been taken off.
  return MinisignSignature{
      .prehashed = algorithm == "ED",
      .key_id = signature->substr(2, 8),
      .signature = signature->substr(10, 64),
      .trusted_comment = std::string(lines[2].substr(kTrusted.size())),
      .global_signature = *global,
  };
}

std::string minisign_key_id_text(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    // Plain char may be signed; without the cast a byte such as 0xE8 could turn negative and index
    // outside the digits. Walking backwards, the bytes 1F E8 are written as "E81F".
    const auto byte = static_cast<unsigned char>(*it);
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::expected<void, std::string> check_minisign_key_id(const MinisignKey& key,
                                                       const MinisignSignature& signature) {
  if (signature.key_id == key.id) return {};
  return std::unexpected("a assinatura é de outra chave (" +
                         minisign_key_id_text(signature.key_id) + ", não " +
                         minisign_key_id_text(key.id) + ")");
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 const SignedContent& content) {
  // Comparing ids first costs no read of the content and gives a clearer reason than a failed
  // signature. It proves nothing by itself, as the id is plain data in the file.
  if (auto same_key = check_minisign_key_id(key, signature); !same_key) return same_key;
  std::string message;
  if (signature.prehashed) {
    Blake2b512 hash;
    // Pieces go straight into the hash, so memory use does not grow with the file. A failed read
    // returns here, before a digest of partial content could be checked.
    if (auto read = content([&](std::string_view piece) { hash.update(piece); }); !read) {
      return read;
    }
    message = hash.finish();
  } else {
    bool too_large = false;
    auto read = content([&](std::string_view piece) {
      // The callback returns nothing and so cannot stop the reader. Once the limit would be
      // passed, the flag makes it drop the remaining pieces, so the message stays within the
      // limit.
      if (too_large || message.size() + piece.size() > kMaxLegacySigned) {
        too_large = true;
        return;
      }
      message.append(piece);
    });
    if (!read) return read;
    if (too_large) {
      return std::unexpected("o arquivo é grande demais para uma assinatura no formato antigo");
    }
  }
  // The message is the 64-byte digest or the whole content, depending on the branch taken above.
  if (!ed25519_verify(key.key, message, signature.signature)) {
    return std::unexpected("a assinatura não confere com o arquivo");
  }
  // The signature is the key owner's, so a failure here means the trusted comment (or the
  // global signature itself) was changed after signing.
  if (!ed25519_verify(key.key, signature.signature + signature.trusted_comment,
                      signature.global_signature)) {
    return std::unexpected("o comentário confiável da assinatura foi alterado");
  }
  return {};
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key,
                                                 const MinisignSignature& signature,
                                                 std::string_view content) {
  // Hands the whole view over as a single piece. The lambda holds a view, not a copy, which is
  // enough because it is used before this call returns.
  return verify_minisign(key, signature,
                         [content](const std::function<void(std::string_view)>& piece)
                             -> std::expected<void, std::string> {
                           piece(content);
                           return {};
                         });
}

}  // namespace morvala
