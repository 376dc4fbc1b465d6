#pragma once
// A stand-in for the launcher's installer: a shell script that, when run, records how it was
// started in `record` (its own path, the number of its arguments, each argument in brackets and
// the SHA-256 of the file that ran), written whole at once, then ends. Padded with a comment of
// `padding` bytes so that it travels in many pieces.
#include <filesystem>
#include <string>
#include <vector>

#include "pattern.h"

namespace morvala::test {

inline std::string standin_installer(const std::filesystem::path& record, std::size_t padding) {
  std::string script = R"sh(#!/bin/sh
r='@REGISTRO@'
{ echo "$0"; echo "$#"; for a in "$@"; do echo "[$a]"; done
  sha256sum < "$0" | cut -d' ' -f1; } > "$r.tmp" && mv "$r.tmp" "$r"
exit 0
# )sh";
  script.replace(script.find("@REGISTRO@"), 10, record.string());
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : pattern_bytes(0, padding / 2)) {
    script += kHex[static_cast<unsigned char>(c) >> 4];
    script += kHex[c & 15];
  }
  return script + "\n";
}

// What the stand-in records when `path` ran with `args`.
inline std::string standin_record(const std::filesystem::path& path,
                                  const std::vector<std::string>& args) {
  std::string text = path.string() + "\n" + std::to_string(args.size()) + "\n";
  for (const auto& arg : args) text += "[" + arg + "]\n";
  return text + file_sha256(path) + "\n";
}

}  // namespace morvala::test
