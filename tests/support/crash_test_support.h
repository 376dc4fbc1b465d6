#pragma once
// Pieces shared by the crash tests: crash folders on disk with chosen contents and times, and two
// independent readers of a package (libzip's reader and the `unzip` program).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morvala::test {

// Creates `folder` (or adds to it) with these files (name -> content), then sets the folder's
// last write time (writing into a folder changes it).
void make_crash_folder(const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& files,
                       std::chrono::system_clock::time_point written);

// Sets the last write time of a file or folder.
void set_written(const std::filesystem::path& path, std::chrono::system_clock::time_point when);

struct ZipItem {
  std::string name;
  bool stored = false;  // no compression (else deflate)
  std::string content;
  friend bool operator==(const ZipItem&, const ZipItem&) = default;
};

// The entries of a zip archive, in archive order, read by libzip with its consistency checks;
// an item named "!erro" holds the reason when the archive does not open.
std::vector<ZipItem> read_zip(std::string_view bytes);

// The names of the entries.
std::vector<std::string> zip_names(std::string_view bytes);

// Runs `unzip -t` on the archive: its exit status and output.
struct UnzipTest {
  int status = -1;
  std::string output;
};
UnzipTest unzip_test(std::string_view bytes);

}  // namespace morvala::test
