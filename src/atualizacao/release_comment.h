#pragma once
// The trusted comment of an installer's minisign signature, which binds the signed file to its
// release: fields separated by spaces or tabs, each "name:value", two of them required once each,
//
//   versao:0.6.0 arquivo:Morvala_0.6.0_x64-setup.exe
//
// `versao` is the release's version exactly as the manifest writes it and `arquivo` the
// installer's file name, the last segment of its address. Other fields (minisign's own
// "timestamp:..." among them) are allowed and ignored. The global signature covers this text, so
// once the signature verifies these values are the publisher's. Pure, over outside input.
#include <expected>
#include <string>
#include <string_view>

namespace morvala {

struct ReleaseComment {
  std::string versao;
  std::string arquivo;
};

// The two fields, or why the comment does not carry them (a Portuguese fragment).
std::expected<ReleaseComment, std::string> read_release_comment(std::string_view comment);

// The last segment of an address's path (before any "?" or "#"), as written.
std::string_view release_file_name(std::string_view url);

}  // namespace morvala
