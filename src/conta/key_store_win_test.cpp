// The key store on Windows, against the system's DPAPI (Wine's under test). A key protected by
// another Windows user is the test in tests/dpapi, which needs a second user (Wine prefix).
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on
#include <gtest/gtest.h>

#include "conta/key_store.h"
#include "platform/protection.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

constexpr std::string_view kEntropy = "Morvala|conta.dat|chave|v01";

// What CryptUnprotectData gives for `blob` with `entropy`, called here directly.
std::optional<std::string> open_with_dpapi(const std::string& blob, std::string_view entropy) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return plain;
}

TEST(KeyStoreWindows, TheFileIsTheBareDpapiBlobWithThe27ByteEntropy) {
  TempFolder data;
  const auto folder = data / "a" / "Morvala";  // made with its parents
  const std::string key = "lk_7f3a9c-chave-do-launcher";
  {
    KeyStore store(folder, user_protection());
    ASSERT_TRUE(store.save(key));
  }
  const std::string blob = read_file(folder / "conta.dat");
  EXPECT_EQ(blob.find(key), std::string::npos);
  EXPECT_EQ(open_with_dpapi(blob, kEntropy), key);  // no header, no length, no line end
  EXPECT_EQ(open_with_dpapi(blob, ""), std::nullopt);
  EXPECT_EQ(KeyStore(folder, user_protection()).load(), key);  // a new process, same user
}

TEST(KeyStoreWindows, FilesThatDoNotOpenAreDeletedOnLoad) {
  TempFolder data;
  const auto folder = data / "Morvala";
  std::filesystem::create_directories(folder);
  const std::string own = *user_protection().protect("chave");
  std::string flipped = own;
  flipped.back() ^= 0x01;  // the blob ends with its signature over the rest
  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"zero bytes", ""},
      {"its signature damaged", flipped},
      {"cut short", own.substr(0, own.size() - 1)},
      {"bound to other entropy", *protect_for_user("chave", "outra entropia de 27 bytes!")},
      {"opens to an empty text", *user_protection().protect("")},
      {"opens to invalid UTF-8", *user_protection().protect("chave\xff")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder / "conta.dat", c.bytes);
    KeyStore store(folder, user_protection());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat"));
  }
}

}  // namespace
}  // namespace morvala
