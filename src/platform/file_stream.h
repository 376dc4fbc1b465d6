#pragma once
// Large files read and written in pieces: the client download, its digest check and the files
// unpacked from the client zip.
//
// Both ends open regular files only and never follow a symbolic link at the last component (a
// link found there is an error, so nothing is written through one). Every failure carries the
// system's description of the error. One thread at a time per object; the descriptor is closed
// when the object goes.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace morvala {

enum class WriteMode {
  truncate,  // created when missing, emptied when present
  append,    // created when missing, written after its current end
};

class FileWriter {
 public:
  static std::expected<FileWriter, std::string> open(const std::filesystem::path& path,
                                                     WriteMode mode);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  // Writes all of `bytes`.
  std::expected<void, std::string> write(std::string_view bytes);
  // Closes now; a failure here can be a write the system could not complete.
  std::expected<void, std::string> close();

 private:
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

class FileReader {
 public:
  static std::expected<FileReader, std::string> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  std::expected<std::size_t, std::string> read(std::span<char> buffer);

 private:
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace morvala
