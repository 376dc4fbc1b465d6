#pragma once
// `extrair_zip`: unpacks the client zip into a fresh staging folder, entry by entry.
//
// Only what lies under the top folder `raiz` is unpacked, with that folder removed from the
// paths; names are checked first (zip_names.h), so nothing is ever written outside the staging
// folder. Every entry becomes a plain folder or a plain file: a symbolic-link entry is written
// as a file holding its text, never created as a link, and no mode, time or attribute of the zip
// is applied. An entry that would be written through an earlier file fails with the system's
// text. On any failure or cancel the staging folder is deleted with all its content. Pieces of
// up to 256 KiB; "extraindo" is reported at the start, at most every 200 ms and at the end.
// With `registro`, every file written is recorded there (install_record.h): its path, size and
// the SHA-256 of the bytes as they were written, and where its entry lies in the zip.
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cliente/install_record.h"
#include "core/clock.h"
#include "core/events.h"

namespace morvala {

std::expected<void, std::string> extrair_zip(const std::filesystem::path& zip,
                                             std::string_view raiz,
                                             const std::filesystem::path& preparo,
                                             std::stop_token cancel, Clock& clock, const Emit& emit,
                                             std::vector<ArquivoInstalado>* registro = nullptr);

}  // namespace morvala
