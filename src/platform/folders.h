#pragma once
// Folders that are not the launcher's own (the game's crash folders): their listing, with each
// entry's kind, size and last-write time as the listing records them, and reading the regular
// files found there.
//
// Nothing here follows a symbolic link inside the folder listed: a link is reported as a link
// (never as the file or folder it points to), and a file is opened only when the entry itself is
// a regular file, so a link planted in its place is refused, never read. Never throws; errors are
// the system's description. Safe from any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_stream.h"  // FileReader, for the regular files listed

namespace morvala {

enum class EntryKind { file, folder, link, other };

struct FolderEntry {
  // The name's bytes: UTF-8 where names are text (Windows); on Linux the raw bytes, which need
  // not be valid UTF-8.
  std::string name;
  // The entry's own path, to list or open it (the exact name, unconverted).
  std::filesystem::path path;
  EntryKind kind = EntryKind::other;
  std::uint64_t size = 0;  // files only
  // Last write, in whole milliseconds since 1970-01-01 UTC rounded down (negative before 1970).
  std::int64_t written_ms = 0;
};

// Hands each entry of `folder` (without "." and "..") to `visit`, in the system's listing order,
// one at a time, until `visit` answers false or the listing ends: however many entries the
// folder holds, only one is in memory at a time. The error is the system's.
std::expected<void, std::string> visit_folder(const std::filesystem::path& folder,
                                              const std::function<bool(const FolderEntry&)>& visit);

// The entries of `folder` (without "." and ".."), in the system's listing order; at most `most`
// of them (a caller that gets `most` entries may not have seen them all).
std::expected<std::vector<FolderEntry>, std::string> list_folder(
    const std::filesystem::path& folder, std::size_t most = static_cast<std::size_t>(-1));

// The kind of the entry at `path` itself (a link or junction as a link), or nothing when there
// is no entry there.
std::optional<EntryKind> entry_kind(const std::filesystem::path& path);

// The size of the regular file at `path` itself (a link is not followed), or nothing when no
// regular file is there.
std::optional<std::uint64_t> file_size_of(const std::filesystem::path& path);

// Creates `folder` and every missing folder above it; one already there is success. The error is
// the system's description (a file in the way included).
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);

// Removes the entry at `path` and, when it is a folder, everything in it. A symbolic link or
// junction, at `path` or anywhere below it, is removed as itself and never entered: what it
// points to keeps every file. (MinGW's std::filesystem does not see links or junctions, so its
// remove_all would empty their targets.) Read-only entries are removed too. Nothing at `path`
// is success; otherwise everything that can be removed is, and the error is the system's
// description of the first entry that could not be.
std::expected<void, std::string> remove_tree(const std::filesystem::path& path);

}  // namespace morvala
