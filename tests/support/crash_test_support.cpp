#include "crash_test_support.h"

#include <sys/wait.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <memory>

#include "temp_folder.h"

namespace morvala::test {

void set_written(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(when));
}

void make_crash_folder(const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& files,
                       std::chrono::system_clock::time_point written) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, content] : files) write_file(folder / name, content);
  set_written(folder, written);
}

std::vector<ZipItem> read_zip(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return {ZipItem{.name = "!erro", .content = text}};
  }
  zip_error_fini(&error);
  std::vector<ZipItem> items;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    ZipItem item{.name = stat.name, .stored = stat.comp_method == ZIP_CM_STORE};
    item.content.resize(stat.size);
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t n = file ? zip_fread(file, item.content.data(), stat.size) : -1;
    if (file) zip_fclose(file);
    if (n != static_cast<zip_int64_t>(stat.size)) item.content = "!erro de leitura";
    items.push_back(std::move(item));
  }
  zip_discard(archive);
  return items;
}

std::vector<std::string> zip_names(std::string_view bytes) {
  std::vector<std::string> names;
  for (const ZipItem& item : read_zip(bytes)) names.push_back(item.name);
  return names;
}

UnzipTest unzip_test(std::string_view bytes) {
  TempFolder folder;
  write_file(folder / "pacote.zip", bytes);
  const std::string command = "unzip -t '" + (folder / "pacote.zip").string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  UnzipTest result;
  if (!pipe) return result;
  std::array<char, 4096> block;
  while (const std::size_t n = std::fread(block.data(), 1, block.size(), pipe.get())) {
    result.output.append(block.data(), n);
  }
  const int status = ::pclose(pipe.release());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace morvala::test
