#pragma once
// A private folder for a download the launcher will run (the self-update's installer): the
// folder is the user's own with mode 0700, and the file is created exclusively with mode 0700,
// written, flushed to disk and read back in pieces without following links. Nothing here keeps
// a file open between calls; a writer owns its open file until it finishes or goes away.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace morvala {

// Makes `folder` (and its parents) exist, with the folder itself a real folder (not a link) that
// belongs to the user, with mode 0700, and empties it of what an earlier download left there.
// The error is the system's description.
std::expected<void, std::string> prepare_private_folder(const std::filesystem::path& folder);

// Writes one new file. The file is created exclusively (an entry already at that path, a link
// included, is an error) with mode 0700. Going away without `finish` leaves the file as it is.
class PrivateFileWriter {
 public:
  static std::expected<PrivateFileWriter, std::string> create(const std::filesystem::path& path);
  PrivateFileWriter(PrivateFileWriter&& other) noexcept;
  PrivateFileWriter& operator=(PrivateFileWriter&& other) noexcept;
  PrivateFileWriter(const PrivateFileWriter&) = delete;
  PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;
  ~PrivateFileWriter();

  std::expected<void, std::string> write(std::string_view piece);
  // Flushes the file to disk and closes it; a failure of either is the error.
  std::expected<void, std::string> finish();

 private:
  explicit PrivateFileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Hands a regular file's bytes (the last component not followed if it is a link) to `piece`, in
// order, in pieces of at most 64 KiB. The error is the system's description or why the entry was
// refused.
std::expected<void, std::string> read_file_pieces(
    const std::filesystem::path& path, const std::function<void(std::string_view)>& piece);

// Removes a file (not a folder); a missing file is no error. Best effort.
void remove_private_file(const std::filesystem::path& path);

}  // namespace morvala
