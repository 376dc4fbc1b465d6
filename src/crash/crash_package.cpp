/*
 * Turns a crash folder and a report into zip bytes in three stages: list and filter the folder,
 * register one libzip source per chosen file plus the report, then close the archive and copy the
 * result out of a memory buffer. Registering reads no file content: libzip calls back into each
 * file's entry during `zip_close`, so a read error shows up there, not in the loop. Ownership
 * passes to libzip step by step, and each `release()` marks a point where it has taken over.
 * Errors travel as text in `std::expected`.
 */
#include "crash/crash_package.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "core/text.h"
#include "platform/folders.h"

namespace morvala {

namespace {

// Drops one reference rather than destroying outright: libzip sources are reference counted, which
// lets the archive and this file share the output buffer.
struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Discarding writes nothing, so an early return while entries are being added abandons the archive
// without reading the files. It also frees the sources already added.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// Not copyable because a `zip_error_t` can own its message text, and two copies would free it
// twice.
struct ZipError {
  zip_error_t error;
  ZipError() { zip_error_init(&error); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  ~ZipError() { zip_error_fini(&error); }
  std::string text() { return zip_error_strerror(&error); }
};

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One file of the crash folder, read by libzip through `callback` while the archive is written:
// opened when libzip opens the entry, copied in blocks of 8 KiB, at most the size the listing
// gave (a file that grew since is taken as it was listed). The first read failure is kept in
// `failure`, which the package reports instead of libzip's generic text.
struct FileEntry {
  std::string name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t written_ms = 0;
  // Points to a variable of `empacotar_crash` shared by all the entries, which has to live until
  // `zip_close` returns.
  std::optional<std::string>* failure = nullptr;
  // Filled at open and emptied at close, so an entry that is merely waiting its turn holds no open
  // file.
  std::optional<FileReader> reader;
  std::uint64_t done = 0;
  ZipError error;

  // Returns -1, the value a libzip source callback gives for failure, so that callers can return
  // it directly. The code set in `error` is what libzip fetches next through `ZIP_SOURCE_ERROR`.
  zip_int64_t fail(const std::string& text) {
    if (!*failure) *failure = "Não deu para ler " + name + ": " + text;
    zip_error_set(&error.error, ZIP_ER_READ, 0);
    return -1;
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<FileEntry*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN: {
        auto opened = FileReader::open(self->path);
        if (!opened) return self->fail(opened.error());
        self->reader = std::move(*opened);
        self->done = 0;
        return 0;
      }
      case ZIP_SOURCE_READ: {
        // The smallest of libzip's buffer, one block and what is left of the listed size. With a
        // large buffer, a file listed at 20,000 bytes is asked for 8192, 8192 and 3616, then 0,
        // which tells libzip the data has ended. `done` never passes `size`, so the subtraction
        // cannot wrap around.
        const std::uint64_t want =
            std::min<std::uint64_t>({length, kBlocoDeLeitura, self->size - self->done});
        if (want == 0) return 0;
        const auto n = self->reader->read({static_cast<char*>(data), static_cast<std::size_t>(want)});
        if (!n) return self->fail(n.error());
        self->done += *n;
        return static_cast<zip_int64_t>(*n);
      }
      case ZIP_SOURCE_CLOSE:
        self->reader.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        // The macro checks that `length` has room for the structure and otherwise sets the error
        // and gives null.
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error.error);
        if (!stat) return -1;
        zip_stat_init(stat);
        stat->valid |= ZIP_STAT_SIZE;
        stat->size = self->size;
        // A negative time is not passed on. Otherwise milliseconds become whole seconds:
        // 1741194180250 gives 1741194180.
        if (self->written_ms >= 0) {
          stat->valid |= ZIP_STAT_MTIME;
          stat->mtime = static_cast<time_t>(self->written_ms / 1000);
        }
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error.error, data, length);
      case ZIP_SOURCE_FREE:
        // The entry was allocated with `new` and belongs to the source, so this is where it ends;
        // `self` must not be touched afterwards.
        delete self;
        return 0;
      // Announces forward reading only; seeking is not offered, and other commands end in the
      // default case.
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&self->error.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Expects a name already in lower case, as `empacotar_crash` passes it. These formats are
// compressed already, so deflating them again would cost time for little gain.
bool stored(std::string_view nome) {
  return nome.ends_with(".gzip") || nome.ends_with(".gz") || nome.ends_with(".zip");
}

// Adds an entry and sets its compression; the zip writer's error text on failure. libzip owns
// `source` once the entry is added.
std::expected<void, std::string> add_entry(zip_t* archive, const std::string& name, Source source,
                                           bool store) {
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return std::unexpected(std::string(zip_strerror(archive)));
  // Only after success: when `zip_file_add` fails the source still belongs to the caller, and
  // `source` frees it on return.
  source.release();
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                               store ? 0 : kNivelDeCompressao) != 0) {
    return std::unexpected(std::string(zip_strerror(archive)));
  }
  return {};
}

// The whole content of a finished in-memory archive.
std::expected<std::string, std::string> archive_bytes(zip_source_t* buffer) {
  if (zip_source_open(buffer) != 0) {
    return std::unexpected(std::string(zip_error_strerror(zip_source_error(buffer))));
  }
  std::string bytes;
  zip_stat_t stat;
  // The size only saves reallocations. The loop below reads until 0, so the result is complete
  // even when no size is given.
  if (zip_source_stat(buffer, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)) {
    bytes.reserve(stat.size);
  }
  char block[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer, block, sizeof block);
    if (n < 0) {
      std::string text = zip_error_strerror(zip_source_error(buffer));
      zip_source_close(buffer);
      return std::unexpected(std::move(text));
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return bytes;
}

}  // namespace

std::string relato_texto(const json& relato) {
  // nlohmann::json keeps object members in a std::map: sorted byte-wise.
  const nlohmann::json sorted(relato);
  // Without the `replace` handler, `dump` would throw on a string that is not valid UTF-8.
  return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::string, std::string> empacotar_crash(const std::filesystem::path& pasta,
                                                        const json& relato, bool com_dumps) {
  // A folder of a hundred thousand files is refused without holding a record of each.
  constexpr std::size_t kMaisEntradas = kMaisArquivosDoCrash + 1024;
  auto listing = list_folder(pasta, kMaisEntradas);
  if (!listing) return std::unexpected("Não deu para ler a pasta do crash: " + listing.error());
  // The limit is 11,024 entries of any kind, leaving room for 1024 folders or links beside the
  // permitted files. A listing that reaches it may be incomplete, so its count is not reported as
  // exact.
  const bool cortada = listing->size() >= kMaisEntradas;
  std::vector<FolderEntry> files;
  for (FolderEntry& entry : *listing) {
    if (entry.kind != EntryKind::file) continue;
    // Only the name in the archive is converted; `path` is left alone and still opens the file.
    entry.name = utf8_lossy(entry.name);
    files.push_back(std::move(entry));
  }
  if (files.size() > kMaisArquivosDoCrash || cortada) {
    const std::string quantos = cortada ? "mais de " + std::to_string(kMaisArquivosDoCrash)
                                        : std::to_string(files.size());
    return std::unexpected("A pasta do crash tem " + quantos +
                           " arquivos; o launcher envia no máximo " +
                           std::to_string(kMaisArquivosDoCrash) + ".");
  }
  // Sorted after the conversion, so the order is that of the names in the archive. Two names can
  // become equal through replacement, and the stable sort keeps those in listing order.
  std::ranges::stable_sort(files, std::ranges::less{}, &FolderEntry::name);
  const bool has_gzip_dump = std::ranges::any_of(
      files, [](const FolderEntry& file) { return ascii_lower(file.name).ends_with(".dmp.gzip"); });

  ZipError error;
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error.error));
  if (!buffer) return std::unexpected(error.text());
  Archive archive(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error.error));
  if (!archive) return std::unexpected(error.text());
  // Without this extra reference `zip_close` would free the buffer, and `archive_bytes` would have
  // nothing valid to read.
  zip_source_keep(buffer.get());  // the archive holds one reference, `buffer` the other

  std::optional<std::string> failure;
  for (const FolderEntry& file : files) {
    const std::string nome = ascii_lower(file.name);
    if (file.size > kMaiorArquivoDoCrash) continue;
    if (nome.ends_with(".dmp") && (!com_dumps || has_gzip_dump)) continue;
    if (nome.ends_with(".dmp.gzip") && !com_dumps) continue;
    std::unique_ptr<FileEntry> entry(new FileEntry{.name = file.name,
                                                   .path = file.path,
                                                   .size = file.size,
                                                   .written_ms = file.written_ms,
                                                   .failure = &failure});
    Source source(zip_source_function(archive.get(), &FileEntry::callback, entry.get()));
    if (!source) return std::unexpected(std::string(zip_strerror(archive.get())));
    // Released only once the source exists; before that, a failure leaves `entry` to free it.
    entry.release();  // the source frees it
    if (auto added = add_entry(archive.get(), file.name, std::move(source), stored(nome)); !added) {
      return std::unexpected(added.error());
    }
  }

  // The final 0 in the call below tells libzip not to free the text, and it makes no copy, so
  // `texto` must stay alive and unchanged until the archive is closed.
  const std::string texto = relato_texto(relato);  // read by libzip when the archive closes
  Source report(zip_source_buffer(archive.get(), texto.data(), texto.size(), 0));
  if (!report) return std::unexpected(std::string(zip_strerror(archive.get())));
  if (auto added = add_entry(archive.get(), "relato.json", std::move(report), false); !added) {
    return std::unexpected(added.error());
  }

  // The files are read and compressed here. On failure the archive remains open, and `archive`
  // discards it on return.
  if (zip_close(archive.get()) != 0) {
    if (failure) return std::unexpected(*failure);
    return std::unexpected(std::string(zip_strerror(archive.get())));
  }
  archive.release();  // closed: libzip has freed it
  return archive_bytes(buffer.get());
}

}  // namespace morvala
