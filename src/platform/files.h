#pragma once
// The launcher's own small files in its data folder (key, server list and choice, sent crashes).
//
// Reads take only regular files, never follow a symbolic link at the last component, stop at a
// size cap and never throw: a folder, a FIFO, a device or a link where a file should be reads
// as a failure, which callers treat like a missing file. Writes go to a temporary file beside the
// target, created exclusively (a link planted there is replaced, never followed) with mode 0600,
// flushed to disk, then renamed over the target, so a reader sees the old or the new content,
// never a mix. Safe from any thread for different files.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace morvala {

struct ReadFailure {
  bool missing = false;  // nothing at that path
  std::string text;      // the system's description, or why the entry was refused
};

// The whole content of a regular file of at most `max_size` bytes.
std::expected<std::string, ReadFailure> read_own_file(const std::filesystem::path& path,
                                                      std::size_t max_size);

// The end of a regular file: its last `max_size` bytes (all of it when it is no longer), and
// whether they begin at the file's start. Only that much is read, however long the file is.
struct FileTail {
  std::string bytes;
  bool from_start = true;
};
std::expected<FileTail, ReadFailure> read_file_tail(const std::filesystem::path& path,
                                                    std::size_t max_size);

// Replaces `path` with `bytes` through `path` + ".tmp". The error is the system's description.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);

// Appends `bytes` to a regular file (created 0600 when missing; a link is not followed).
std::expected<void, std::string> append_to_file(const std::filesystem::path& path,
                                                std::string_view bytes);

// Renames a file or folder (an existing target is not replaced when it is a folder). An entry
// the system keeps in use (on Windows: access denied, or a sharing or lock violation, as an
// open file or a running program's folder gives) fails with std::errc::permission_denied, so
// callers can wait for it to be let go; other failures carry the system's code.
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// From now on, a write past the process's file-size limit fails with an error instead of ending
// the process (Linux's SIGXFSZ is ignored; programs the launcher starts get the default back).
// Nothing to do on Windows.
void fail_writes_past_size_limit();

}  // namespace morvala
