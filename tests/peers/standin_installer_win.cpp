// The Windows stand-in for the launcher's installer (see standin_installer.h): the tests append
// "\nMORVALA-REGISTRO:<record path>\n" and padding after this program's image, which Windows
// does not load. When run it records its own path, the number of its arguments, each argument in
// brackets and the SHA-256 of its file in that record, written whole at once, then ends.
// windows.h first: the headers after it build on its definitions.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/windows_text.h"

namespace {

using morvala::windows::narrow;
using morvala::windows::widen;

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0) {
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
      BCryptHashData(hash, reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                     static_cast<ULONG>(bytes.size()), 0);
      BCryptFinishHash(hash, digest, sizeof digest, 0);
      BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t own[MAX_PATH * 4] = {};
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
  std::ifstream in(own, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The last marker: the first one is this program's own text of it.
  const std::string marker = "\nMORVALA-REGISTRO:";
  const auto at = bytes.rfind(marker);
  if (at == std::string::npos) return 2;
  const auto start = at + marker.size();
  const std::wstring record = widen(bytes.substr(start, bytes.find('\n', start) - start));

  std::string text = narrow(std::wstring(own, length)) + "\n" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) text += "[" + narrow(argv[i]) + "]\n";
  text += sha256_hex(bytes) + "\n";
  const std::wstring temporary = record + L".tmp";
  {
    std::ofstream out(std::filesystem::path(temporary), std::ios::binary);
    out << text;
    if (!out.flush()) return 3;
  }
  return MoveFileExW(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
