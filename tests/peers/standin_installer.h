#pragma once
// A stand-in for the launcher's installer: a program that, when run, records how it was
// started in `record` (its own path, the number of its arguments, each argument in brackets and
// the SHA-256 of the file that ran), written whole at once, then ends: a shell script on Linux,
// a small Windows program elsewhere. Padded with `padding` bytes so that it travels in many
// pieces.
#include <filesystem>
#include <string>
#include <vector>

#include "pattern.h"
#include "temp_folder.h"

namespace morvala::test {

// `size` bytes of hexadecimal text that differ along the way.
inline std::string standin_padding(std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char c : pattern_bytes(0, size / 2)) {
    text += kHex[static_cast<unsigned char>(c) >> 4];
    text += kHex[c & 15];
  }
  return text;
}

#ifdef _WIN32
// On Windows the stand-in is a program (standin_installer_win.cpp) that finds `record` in the
// bytes appended after its image.
inline std::string standin_installer(const std::filesystem::path& record, std::size_t padding) {
  const std::u8string path = record.u8string();
  return read_file(MORVALA_STANDIN_INSTALLER_EXE) +
         "\nMORVALA-REGISTRO:" + std::string(path.begin(), path.end()) + "\n" +
         standin_padding(padding) + "\n";
}
#else
inline std::string standin_installer(const std::filesystem::path& record, std::size_t padding) {
  std::string script = R"sh(#!/bin/sh
r='@REGISTRO@'
{ echo "$0"; echo "$#"; for a in "$@"; do echo "[$a]"; done
  sha256sum < "$0" | cut -d' ' -f1; } > "$r.tmp" && mv "$r.tmp" "$r"
exit 0
# )sh";
  script.replace(script.find("@REGISTRO@"), 10, record.string());
  return script + standin_padding(padding) + "\n";
}
#endif

// What the stand-in records when `path` ran with `args`.
inline std::string standin_record(const std::filesystem::path& path,
                                  const std::vector<std::string>& args) {
  std::string text = path.string() + "\n" + std::to_string(args.size()) + "\n";
  for (const auto& arg : args) text += "[" + arg + "]\n";
  return text + file_sha256(path) + "\n";
}

}  // namespace morvala::test
