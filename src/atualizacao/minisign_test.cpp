/*
 * Tests the minisign readers and the verification against signatures made during the run with the
 * test keys, plus a fixed vector. A shared fixture writes one file and signs it three ways; small
 * helpers then take a signature file apart, change one line or a few bytes, and put it back
 * together. Each damaged result goes through reading and verification in turn, and the resulting
 * text says which of the two refused it. Key files and streamed content have tests of their own.
 */
#include "atualizacao/minisign.h"

#include <gtest/gtest.h>

#include <vector>

#include "atualizacao/base64.h"
#include "minisign_signer.h"
#include "pattern.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::base64_encode;
using test::minisign_sign;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Holds the "update" and "outra" key pairs, with the public half in ".pub" and the signing half in
// ".key".
const std::filesystem::path kKeys = MORVALA_UPDATE_KEYS;

MinisignKey key_of(const std::string& name) {
  const auto key = read_minisign_key_file(read_file(kKeys / (name + ".pub")));
  // The helper returns a value, so it cannot use ASSERT macros, which need a void function.
  // Throwing makes the calling test fail with the reader's reason.
  if (!key) throw std::runtime_error(key.error());
  return *key;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test's own splitter, separate from the one being tested. It strips "\n" but leaves a "\r"
  // in place, and a last line with no break is still kept.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += part + "\n";
  return text;
}

// The signature file with line `index` replaced.
std::string with_line(const std::string& minisig, std::size_t index, const std::string& line) {
  auto parts = lines(minisig);
  // Uses at(), so an index the file does not have throws instead of writing out of bounds.
  parts.at(index) = line;
  return joined(parts);
}

// The signature file with the bytes of its signature line changed by `change`.
std::string with_signature_bytes(const std::string& minisig,
                                 const std::function<void(std::string&)>& change) {
  // The change is made on decoded bytes and encoded again, so the line stays valid base64 and the
  // case gets past the decoder to the check it aims at. In these bytes 0 and 1 are the algorithm,
  // 2 to 9 the key id, and 10 to 73 the signature.
  std::string raw = decode_base64(lines(minisig).at(1)).value();
  change(raw);
  return with_line(minisig, 1, base64_encode(raw));
}

// "ok", or where the check stopped and why.
std::string outcome(const MinisignKey& key, const std::string& minisig, std::string_view content) {
  const auto signature = read_minisign_signature(minisig);
  // "lida" marks a refusal while reading and "conferida" one while verifying, so an expected text
  // fixes the stage as well as the reason.
  if (!signature) return "lida: " + signature.error();
  const auto verified = verify_minisign(key, *signature, content);
  return verified ? "ok" : "conferida: " + verified.error();
}

// The members depend on their order: the file's path is built from the folder, which must be
// initialised first. The content is 204807 bytes, seven past a multiple of 4096, so streaming it
// in larger pieces ends on a partial one.
struct Signed {
  TempFolder folder;
  std::string content = test::pattern_bytes(0, 200 * 1024 + 7);
  std::filesystem::path file = folder / "Morvala_0.6.0_x64-setup.exe";
  std::string prehashed;
  std::string legacy;
  std::string other_key;

  Signed() {
    // The file must exist on disk before the signers below are given its path. The first two
    // signatures share a key and differ in format; the third has the first one's comment but comes
    // from the other key.
    write_file(file, content);
    prehashed = minisign_sign(kKeys / "update.key", file, "timestamp:1746100800\tfile:setup.exe");
    legacy = minisign_sign(kKeys / "update.key", file, "formato antigo", true);
    other_key = minisign_sign(kKeys / "outra.key", file, "timestamp:1746100800\tfile:setup.exe");
  }
};

#ifndef _WIN32
// The Windows tests sign with the OpenSSL signer, since the minisign program does not run there:
// Ed25519 is deterministic, so it must give the program's bytes exactly.
TEST(Minisign, TheTestsOwnSignerWritesWhatMinisignWrites) {
  const Signed s;
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string comment = legacy ? "formato antigo" : "timestamp:1746100800\tfile:setup.exe";
    // The whole text is compared, comments included, so both signers must be given the same
    // comment for the results to match.
    EXPECT_EQ(test::minisign_sign_here(kKeys / "update.key", s.file, comment, legacy),
              legacy ? s.legacy : s.prehashed);
  }
  // minisign's own comment: the time, the file name and "hashed".
  const std::string minisig = test::minisign_sign_here(kKeys / "outra.key", s.file);
  EXPECT_NE(minisig.find("\ntrusted comment: timestamp:"), std::string::npos);
  EXPECT_NE(minisig.find("\tfile:Morvala_0.6.0_x64-setup.exe\thashed\n"), std::string::npos);
  EXPECT_EQ(outcome(key_of("outra"), minisig, s.content), "ok");
}
#endif

TEST(Minisign, SignaturesMadeByMinisign) {
  const Signed s;
  const MinisignKey key = key_of("update");
  const MinisignKey other = key_of("outra");
  std::string tampered = s.content;
  // Flips a single bit in the middle and keeps the length, so the refusal comes from the content
  // and not from its size.
  tampered[tampered.size() / 2] ^= 0x01;

  struct Case {
    std::string name;
    std::string minisig;
    std::string content;
    std::string expected;
  };
  // The signature's id is named first and the key's second, in the order the message gives them.
  const std::string other_id = "a assinatura é de outra chave (" + minisign_key_id_text(other.id) +
                               ", não " + minisign_key_id_text(key.id) + ")";
  // The rows start with accepted signatures, go on to ones that read but do not verify, and end
  // with files the reader refuses. Putting our key id on the other key's signature passes the id
  // comparison, so the signature check itself must refuse it. Swapping the algorithm letter makes
  // the verifier build the other message, content in place of digest or the reverse. The shortened
  // lines are cut to 96 and 84 characters, whole base64 groups that decode to 72 and 63 bytes, so
  // they fail on length and not on decoding.
  const Case cases[] = {
      {"prehashed", s.prehashed, s.content, "ok"},
      {"legacy", s.legacy, s.content, "ok"},
      {"another key's signature", s.other_key, s.content, "conferida: " + other_id},
      {"another key's signature under our key id",
       with_signature_bytes(s.other_key, [&](std::string& raw) { raw.replace(2, 8, key.id); }),
       s.content, "conferida: a assinatura não confere com o arquivo"},
      {"tampered file, prehashed", s.prehashed, tampered,
       "conferida: a assinatura não confere com o arquivo"},
      {"tampered file, legacy", s.legacy, tampered,
       "conferida: a assinatura não confere com o arquivo"},
      {"file cut by one byte", s.prehashed, s.content.substr(0, s.content.size() - 1),
       "conferida: a assinatura não confere com o arquivo"},
      {"tampered trusted comment",
       with_line(s.prehashed, 2, "trusted comment: timestamp:1746100800\tfile:setup.exE"),
       s.content, "conferida: o comentário confiável da assinatura foi alterado"},
      {"trusted comment dropped", with_line(s.prehashed, 2, "trusted comment: "), s.content,
       "conferida: o comentário confiável da assinatura foi alterado"},
      {"tampered global signature",
       with_line(s.prehashed, 3,
                 [&] {
                   std::string global = decode_base64(lines(s.prehashed)[3]).value();
                   // Byte 63 is the last of the global signature. The content's own signature is
                   // untouched, so the failure comes from the second check.
                   global[63] ^= 0x01;
                   return base64_encode(global);
                 }()),
       s.content, "conferida: o comentário confiável da assinatura foi alterado"},
      {"wrong key id", with_signature_bytes(s.prehashed, [](std::string& raw) { raw[2] ^= 0x40; }),
       s.content, ""},
      {"prehashed signature marked legacy",
       with_signature_bytes(s.prehashed, [](std::string& raw) { raw[1] = 'd'; }), s.content,
       "conferida: a assinatura não confere com o arquivo"},
      {"legacy signature marked prehashed",
       with_signature_bytes(s.legacy, [](std::string& raw) { raw[1] = 'D'; }), s.content,
       "conferida: a assinatura não confere com o arquivo"},
      {"signature bit flipped",
       with_signature_bytes(s.prehashed, [](std::string& raw) { raw[40] ^= 0x10; }), s.content,
       "conferida: a assinatura não confere com o arquivo"},
      {"Windows line ends",
       [&] {
         std::string crlf;
         // The splitter took off each "\n", so this rebuilds the same file with "\r\n" endings.
         for (const auto& line : lines(s.prehashed)) crlf += line + "\r\n";
         return crlf;
       }(),
       s.content, "ok"},
      // Damaged signature files.
      {"empty", "", s.content, "lida: falta a linha \"untrusted comment: \""},
      {"no untrusted comment", with_line(s.prehashed, 0, "comment: x"), s.content,
       "lida: falta a linha \"untrusted comment: \""},
      {"signature line only", lines(s.prehashed)[1] + "\n", s.content,
       "lida: falta a linha \"untrusted comment: \""},
      {"signature line not base64",
       with_line(s.prehashed, 1, "RUT*" + lines(s.prehashed)[1].substr(4)), s.content,
       "lida: a linha da assinatura não tem 74 bytes em base64"},
      {"signature line short", with_line(s.prehashed, 1, lines(s.prehashed)[1].substr(0, 96)),
       s.content, "lida: a linha da assinatura não tem 74 bytes em base64"},
      {"unknown algorithm",
       with_signature_bytes(s.prehashed, [](std::string& raw) { raw[0] = 'X'; }), s.content,
       "lida: o algoritmo da assinatura é desconhecido"},
      {"cut after the signature line", joined({lines(s.prehashed)[0], lines(s.prehashed)[1]}),
       s.content, "lida: falta a linha \"trusted comment: \""},
      {"trusted comment without its prefix", with_line(s.prehashed, 2, "timestamp:1746100800"),
       s.content, "lida: falta a linha \"trusted comment: \""},
      {"no global signature",
       joined({lines(s.prehashed)[0], lines(s.prehashed)[1], lines(s.prehashed)[2]}), s.content,
       "lida: falta a assinatura global"},
      {"global signature short", with_line(s.prehashed, 3, lines(s.prehashed)[3].substr(0, 84)),
       s.content, "lida: a assinatura global não tem 64 bytes em base64"},
      {"a fifth line", s.prehashed + "mais uma\n", s.content,
       "lida: há linhas a mais na assinatura"},
      {"huge", s.prehashed + std::string(10000, '\n'), s.content,
       "lida: o arquivo de assinatura é grande demais"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = outcome(key, c.minisig, c.content);
    // An empty expectation stands for the altered key id, whose full message would have to spell
    // out the changed digits; matching the beginning is enough.
    if (c.expected.empty()) {
      EXPECT_TRUE(got.starts_with("conferida: a assinatura é de outra chave (")) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(Minisign, PrehashedContentStreamsInPiecesAndReadFailuresPassThrough) {
  const Signed s;
  const MinisignKey key = key_of("update");
  const auto signature = read_minisign_signature(s.prehashed);
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "timestamp:1746100800\tfile:setup.exe");
  // The format is read from the algorithm bytes alone, with no content needed.
  EXPECT_FALSE(read_minisign_signature(s.legacy)->prehashed);

  // The result must not depend on how the content is divided. The sizes run from single bytes to
  // pieces larger than a hash block.
  for (const std::size_t piece : {1u, 7u, 4096u, 65536u}) {
    SCOPED_TRACE(piece);
    std::size_t calls = 0;
    const auto verified =
        verify_minisign(key, *signature, [&](const std::function<void(std::string_view)>& feed) {
          for (std::size_t at = 0; at < s.content.size(); at += piece) {
            // substr shortens the last piece by itself: with 65536 the fourth piece holds the
            // remaining 8199 bytes.
            feed(std::string_view(s.content).substr(at, piece));
            ++calls;
          }
          return std::expected<void, std::string>();
        });
    EXPECT_TRUE(verified) << verified.error();
    // The division rounds up to count the partial piece: 204807 bytes make 51 calls of 4096. It
    // also shows that the verifier drew the whole content through the callback.
    EXPECT_EQ(calls, (s.content.size() + piece - 1) / piece);
  }
  const auto failed =
      verify_minisign(key, *signature, [](const std::function<void(std::string_view)>& feed) {
        // Some bytes arrive before the failure. The reader's own error must come back unchanged,
        // not as a signature that does not match the partial content.
        feed("meio arquivo");
        return std::expected<void, std::string>(std::unexpected("disco com defeito"));
      });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disco com defeito");
}

// The test vector minisign publishes with its format description.
TEST(Minisign, PublishedTestVector) {
  const auto key =
      read_minisign_key_line("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
  ASSERT_TRUE(key) << key.error();
  // The id is printed last byte first, so these digits run opposite to the order of the bytes in
  // the decoded key line.
  EXPECT_EQ(minisign_key_id_text(key->id), "E7620F1842B4E81F");
  const std::string minisig =
      "untrusted comment: signature from minisign secret key\n"
      "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/"
      "z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=\n"
      "trusted comment: timestamp:1556193335\tfile:test\n"
      "y/rUw2y8/hOUYjZU71eHp/Wo1KZ40fGy2VJEDl34XMJM+TX48Ss/17u3IvIfbVR1FkZZSNCisQbuQY+bHwhEBg==\n";
  EXPECT_EQ(outcome(*key, minisig, "test"), "ok");
  EXPECT_TRUE(read_minisign_signature(minisig)->prehashed);
  // One added line break is different content: nothing is trimmed before hashing.
  EXPECT_EQ(outcome(*key, minisig, "test\n"), "conferida: a assinatura não confere com o arquivo");
  // Only the tab before "file" becomes a space, which is enough to break the global signature
  // while the content's signature still holds.
  EXPECT_EQ(outcome(*key, with_line(minisig, 2, "trusted comment: timestamp:1556193335 file:test"),
                    "test"),
            "conferida: o comentário confiável da assinatura foi alterado");
}

TEST(Minisign, PublicKeyFiles) {
  const std::string file = read_file(kKeys / "update.pub");
  const auto key = read_minisign_key_file(file);
  ASSERT_TRUE(key) << key.error();
  // minisign names the key by its id in the file's own comment.
  EXPECT_NE(lines(file)[0].find(minisign_key_id_text(key->id)), std::string::npos);
  EXPECT_EQ(key->key.size(), 32u);

  const std::string key_line = lines(file)[1];
  std::string raw = decode_base64(key_line).value();
  // Makes the key line begin with "ED", which is valid at the start of a signature but not of a
  // key; the length stays 42, so the algorithm check is the one that answers.
  raw[0] = 'E';
  raw[1] = 'D';
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // "" when it reads
  };
  // Dropping one character of the 56-character key line leaves 55, not a multiple of four, so
  // decoding fails. The 41-byte key is encoded properly, so it decodes and is refused for its
  // size.
  const Case cases[] = {
      {"as written", file, ""},
      {"without the final line break", file.substr(0, file.size() - 1), ""},
      {"Windows line ends", lines(file)[0] + "\r\n" + key_line + "\r\n", ""},
      {"empty", "", "falta a linha \"untrusted comment: \""},
      {"key line only", key_line + "\n", "falta a linha \"untrusted comment: \""},
      {"comment only", lines(file)[0] + "\n", "falta a linha da chave"},
      {"key line not base64", lines(file)[0] + "\n" + key_line.substr(1) + "\n",
       "a linha da chave não é base64"},
      {"key too short",
       lines(file)[0] + "\n" + base64_encode(decode_base64(key_line)->substr(0, 41)) + "\n",
       "a chave tem 41 bytes em vez de 42"},
      {"not Ed25519", lines(file)[0] + "\n" + base64_encode(raw) + "\n", "a chave não é Ed25519"},
      {"a third line", file + "outra coisa\n", "há linhas a mais depois da chave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_minisign_key_file(c.text);
    // A successful read maps to the empty text, so one comparison covers both the accepted and the
    // refused rows.
    EXPECT_EQ(read ? "" : read.error(), c.expected);
    if (read) {
      EXPECT_EQ(read->id, key->id);
    }
  }
}

}  // namespace
}  // namespace morvala
