/*
 * Unpacks a client zip into an emptied staging folder and, on request, records where each written
 * file came from. `extrair_zip` prepares the folder and opens the archive, then hands it to
 * `desempacotar`, which compares two readings of the central directory, plans every destination
 * and only then writes. The extents and the plan are both indexed by libzip's entry number, so
 * their order must stay that of the archive. An error travels up as a finished message, and
 * `extrair_zip` drops the staging folder on the way out.
 */
#include "cliente/extract.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cliente/progress.h"
#include "cliente/zip_layout.h"
#include "cliente/zip_names.h"
#include "core/text.h"
#include "platform/digest.h"
#include "platform/file_stream.h"
#include "platform/folders.h"

namespace morvala {

namespace {

// Upper bound of one read and one write, so memory use stays the same however large an entry is.
constexpr std::size_t kPedaco = 256 * 1024;

// `zip_discard` frees the archive without writing anything back and has no failure to report,
// which suits both a destructor and an archive opened read-only.
struct ZipDiscard {
  void operator()(zip_t* arquivo) const { zip_discard(arquivo); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// An open entry depends on its archive and has to go first; in `desempacotar` it lives for one
// turn of the loop, well inside the life of the `Zip`.
struct ZipFileClose {
  void operator()(zip_file_t* entrada) const { zip_fclose(entrada); }
};
using ZipEntrada = std::unique_ptr<zip_file_t, ZipFileClose>;

// Closes before freeing, so it fits only a source that was opened successfully. `conferir_trechos`
// frees by hand when the opening fails and hands over ownership after that.
struct ZipSourceFree {
  void operator()(zip_source_t* fonte) const {
    zip_source_close(fonte);
    zip_source_free(fonte);
  }
};
using ZipFonte = std::unique_ptr<zip_source_t, ZipSourceFree>;

// libzip's own word for an entry whose data is longer or shorter than its central record says
// (the text its later versions give that check).
constexpr std::string_view kTamanhoErrado = "Unexpected length of data";

std::string invalido(std::string_view descricao) {
  return "Zip do cliente inválido: " + std::string(descricao);
}

// `zip_open` reports a bare number, so a temporary error object is built to get its text. The text
// is copied before `zip_error_fini`, because the pointer from `zip_error_strerror` belongs to that
// object.
std::string descricao_do_codigo(int codigo) {
  zip_error_t erro;
  zip_error_init_with_code(&erro, codigo);
  std::string texto = zip_error_strerror(&erro);
  zip_error_fini(&erro);
  return texto;
}

// Where each entry's bytes lie, read through libzip's own file source, checked against what
// libzip read from the same central directory: an archive the two read differently is refused.
std::expected<std::vector<TrechoEntrada>, std::string> conferir_trechos(zip_t* zip,
                                                                        const std::u8string& nome,
                                                                        zip_int64_t entradas) {
  zip_error_t erro;
  zip_error_init(&erro);
  zip_source_t* aberta =
      zip_source_file_create(reinterpret_cast<const char*>(nome.c_str()), 0, -1, &erro);
  // Copied on success too: `erro` must be released on both paths, and its text cannot be read
  // afterwards.
  std::string descricao = zip_error_strerror(&erro);
  zip_error_fini(&erro);
  if (!aberta) return std::unexpected(invalido(descricao));
  if (zip_source_open(aberta) != 0) {
    descricao = zip_error_strerror(zip_source_error(aberta));
    zip_source_free(aberta);
    return std::unexpected(invalido(descricao));
  }
  const ZipFonte fonte(aberta);
  zip_stat_t info;
  zip_stat_init(&info);
  // libzip fills a field of the stat only when its valid bit is set, so a size without the bit
  // cannot be used as the bound for reading the directory.
  if (zip_source_stat(fonte.get(), &info) != 0 || !(info.valid & ZIP_STAT_SIZE)) {
    return std::unexpected(invalido(zip_error_strerror(zip_source_error(fonte.get()))));
  }
  // Gives exactly `tamanho` bytes or nothing. A single read may return less than asked, hence the
  // loop; an end of file before the last byte counts as a failure, so `trechos_do_zip` never
  // receives a string padded with zeros.
  const auto ler = [&](std::uint64_t posicao, std::size_t tamanho) -> std::optional<std::string> {
    // The seek takes a signed offset: a position above INT64_MAX would turn negative in the cast.
    if (posicao > static_cast<std::uint64_t>(INT64_MAX) ||
        zip_source_seek(fonte.get(), static_cast<zip_int64_t>(posicao), SEEK_SET) != 0) {
      return std::nullopt;
    }
    std::string bytes(tamanho, '\0');
    std::size_t lidos = 0;
    while (lidos < tamanho) {
      const zip_int64_t n = zip_source_read(fonte.get(), bytes.data() + lidos, tamanho - lidos);
      if (n <= 0) return std::nullopt;
      lidos += static_cast<std::size_t>(n);
    }
    return bytes;
  };
  const auto trechos = trechos_do_zip(info.size, ler);
  if (!trechos) return std::unexpected(invalido(trechos.error()));
  // Besides catching a disagreement, equal counts keep the indexing by `i` below in range.
  if (trechos->size() != static_cast<std::uint64_t>(entradas)) {
    return std::unexpected(invalido(descricao_do_codigo(ZIP_ER_INCONS)));
  }
  // Entries are compared by position. If libzip reads entry 3 as 1000 bytes and the other reading
  // says 900, the archive is refused, since the recorded offsets could then belong to different
  // data from what gets unpacked.
  for (zip_int64_t i = 0; i < entradas; ++i) {
    zip_stat_init(&info);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info) != 0) {
      return std::unexpected(invalido(zip_strerror(zip)));
    }
    const TrechoEntrada& trecho = (*trechos)[static_cast<std::size_t>(i)];
    if (!(info.valid & ZIP_STAT_SIZE) || !(info.valid & ZIP_STAT_COMP_SIZE) ||
        info.size != trecho.tamanho || info.comp_size != trecho.comprimido) {
      return std::unexpected(invalido(descricao_do_codigo(ZIP_ER_INCONS)));
    }
  }
  return std::move(*trechos);
}

// What the planning pass learned about an entry, kept so the writing pass need not ask libzip
// again. The values are the zip's declarations; `tamanho` is tested against the real data only
// during extraction.
struct EntradaPlanejada {
  DestinoEntrada destino;
  std::uint64_t tamanho = 0;  // declared, uncompressed
  std::uint16_t metodo = 0;
  std::uint32_t crc = 0;
};

// Every entry's destination and declared size, before anything is written: a bad name, or two
// names that one Windows volume would take for the same, refuse the whole archive.
std::expected<std::vector<EntradaPlanejada>, std::string> planejar(zip_t* zip, zip_int64_t entradas,
                                                                   std::string_view raiz) {
  std::vector<EntradaPlanejada> plano;
  plano.reserve(static_cast<std::size_t>(entradas));
  // Shared by all turns of the loop, since a clash shows only when a name is held against those
  // registered before it.
  NomesDoZip vistos;
  for (zip_int64_t i = 0; i < entradas; ++i) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info) != 0 ||
        !(info.valid & ZIP_STAT_NAME)) {
      return std::unexpected(invalido(zip_strerror(zip)));
    }
    auto destino = destino_da_entrada(info.name, raiz);
    if (!destino) return std::unexpected(destino.error());
    if (auto registrado = registrar_nome(vistos, *destino, info.name); !registrado) {
      return std::unexpected(registrado.error());
    }
    // `tamanho` is taken without looking at its valid bit because `conferir_trechos` has already
    // refused any entry lacking it; that call must stay ahead of this one. Method and CRC have no
    // such check and fall back to 0.
    plano.push_back(
        {.destino = std::move(*destino),
         .tamanho = info.size,
         .metodo = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : std::uint16_t{0},
         .crc = (info.valid & ZIP_STAT_CRC) ? info.crc : 0});
  }
  return plano;
}

// Unpacks every entry into `preparo` (already created and empty). Each entry yields exactly its
// declared size: what runs past it is never written, and data that ends short fails, so the
// total written is the declared total the progress and the disk-space check count on. Each file
// written goes into `registro` (when given) with the digest of the bytes as they were written.
std::expected<void, std::string> desempacotar(zip_t* zip, const std::u8string& nome,
                                              std::string_view raiz,
                                              const std::filesystem::path& preparo,
                                              std::stop_token cancel, Clock& clock,
                                              const Emit& emit,
                                              std::vector<ArquivoInstalado>* registro) {
  const zip_int64_t entradas = zip_get_num_entries(zip, 0);
  if (entradas < 0) return std::unexpected(invalido(zip_strerror(zip)));
  const auto trechos = conferir_trechos(zip, nome, entradas);
  if (!trechos) return std::unexpected(trechos.error());
  const auto plano = planejar(zip, entradas, raiz);
  if (!plano) return std::unexpected(plano.error());

  std::uint64_t total = 0;
  for (const EntradaPlanejada& entrada : *plano) {
    // The sum stops at the maximum instead of wrapping. With `total` 5 below UINT64_MAX, an entry
    // of 10 bytes gives UINT64_MAX, where a plain addition would give 4.
    total = entrada.tamanho > UINT64_MAX - total ? UINT64_MAX : total + entrada.tamanho;
  }

  std::uint64_t feito = 0;
  Ritmo ritmo(clock);
  emitir_instalacao(emit, "extraindo", feito, total);
  const auto buffer = std::make_unique<char[]>(kPedaco);
  // A path named twice is written twice; the record keeps the last, as the folder does.
  std::unordered_map<std::string, std::size_t> registrados;
  for (zip_int64_t i = 0; i < entradas; ++i) {
    // Looked at once per entry, so an entry already being written is finished before a cancel
    // takes effect.
    if (cancel.stop_requested()) return std::unexpected(std::string(kCancelado));
    const auto indice = static_cast<zip_uint64_t>(i);
    // Opened before its kind is considered: an entry libzip cannot open fails the run even if it
    // would have been skipped.
    ZipEntrada entrada(zip_fopen_index(zip, indice, 0));
    if (!entrada) return std::unexpected(invalido(zip_strerror(zip)));
    const EntradaPlanejada& planejada = (*plano)[static_cast<std::size_t>(i)];
    const DestinoEntrada& destino = planejada.destino;
    if (destino.tipo == DestinoEntrada::Tipo::ignorar) continue;
    std::filesystem::path alvo = preparo;
    for (const std::string& parte : destino.partes) alvo /= path_from_utf8(parte);

    // Through the platform's folders: a path under the staging folder can pass 260 characters.
    if (destino.tipo == DestinoEntrada::Tipo::pasta) {
      if (auto criada = create_folders(alvo); !criada) return std::unexpected(criada.error());
      continue;
    }
    // A zip may list a file without listing its folders, or list them later, so the parent is made
    // for each file.
    if (auto criada = create_folders(alvo.parent_path()); !criada) {
      return std::unexpected(criada.error());
    }
    // Opened before the first read, so an entry with no data still leaves an empty file.
    // Truncating matters for a repeated path: a shorter second entry must not keep the tail of the
    // first.
    auto arquivo = FileWriter::open(alvo, WriteMode::truncate);
    if (!arquivo) {
      return std::unexpected("Não foi possível criar " + utf8_of_path(alvo) + ": " +
                             arquivo.error());
    }
    const auto erro_ao_extrair = [&](std::string_view descricao) {
      return std::unexpected("Erro ao extrair " + destino.relativo + ": " + std::string(descricao));
    };
    std::uint64_t desta = 0;
    Sha256 digest;
    // Runs until a read gives 0 rather than until `desta` reaches the declared size. Otherwise
    // surplus data would go unnoticed and libzip would not reach the end of the entry, where it
    // checks the CRC.
    for (;;) {
      const zip_int64_t lido = zip_fread(entrada.get(), buffer.get(), kPedaco);
      if (lido < 0) return erro_ao_extrair(zip_file_strerror(entrada.get()));
      if (lido == 0) break;
      // Tested before the write. `desta` never exceeds the declared size, so the subtraction
      // cannot wrap. For 300000 declared bytes, a first read of 262144 leaves 37856; a following
      // read of 40000 is refused with nothing of it written.
      if (static_cast<std::uint64_t>(lido) > planejada.tamanho - desta) {
        return erro_ao_extrair(kTamanhoErrado);
      }
      const std::string_view pedaco(buffer.get(), static_cast<std::size_t>(lido));
      if (registro) digest.update(pedaco);
      const auto escrito = arquivo->write(pedaco);
      if (!escrito) {
        return std::unexpected("Não foi possível gravar " + utf8_of_path(alvo) + ": " +
                               escrito.error());
      }
      desta += static_cast<std::uint64_t>(lido);
      feito += static_cast<std::uint64_t>(lido);
      if (ritmo.vez()) emitir_instalacao(emit, "extraindo", feito, total);
    }
    // The opposite case: if those 300000 bytes ended after the first 262144, the entry would be
    // 37856 short.
    if (desta != planejada.tamanho) return erro_ao_extrair(kTamanhoErrado);
    // Closed explicitly so that a failure at this point reaches the player, and before recording,
    // so that only files closed successfully enter the record.
    if (auto fechado = arquivo->close(); !fechado) {
      return std::unexpected("Não foi possível gravar " + utf8_of_path(alvo) + ": " +
                             fechado.error());
    }
    if (registro) {
      const TrechoEntrada& trecho = (*trechos)[static_cast<std::size_t>(i)];
      // `dados`, the start of the compressed data, is counted back from its end: with `fim` at
      // 1500 and 400 compressed bytes it is 1100.
      ArquivoInstalado feito_agora{.caminho = destino.relativo,
                                   .tamanho = desta,
                                   .sha256 = hex_lower(digest.finish()),
                                   .cabecalho = trecho.cabecalho,
                                   .dados = trecho.fim - trecho.comprimido,
                                   .comprimido = trecho.comprimido,
                                   .metodo = planejada.metodo,
                                   .crc32 = planejada.crc};
      // The value offered is the index the next `push_back` will fill: with three files recorded,
      // a new path gets 3. A repeated path finds its earlier index and overwrites that item. The
      // key is folded with `dobrar_caixa` because `ler_registro` refuses a record in which two
      // folded paths are equal.
      const auto [onde, novo] =
          registrados.try_emplace(dobrar_caixa(destino.relativo), registro->size());
      if (novo) {
        registro->push_back(std::move(feito_agora));
      } else {
        (*registro)[onde->second] = std::move(feito_agora);
      }
    }
  }
  // Sent outside the rate limit, so the last event shows completion whatever the last timed one
  // said.
  emitir_instalacao(emit, "extraindo", total, total);
  return {};
}

}  // namespace

std::expected<void, std::string> extrair_zip(const std::filesystem::path& zip,
                                             std::string_view raiz,
                                             const std::filesystem::path& preparo,
                                             std::stop_token cancel, Clock& clock, const Emit& emit,
                                             std::vector<ArquivoInstalado>* registro) {
  // Emptied so a reused vector does not keep an earlier run's files. After a failure it can still
  // list files whose staging folder was removed, so it is meaningful only on success.
  if (registro) registro->clear();
  // Leftovers of an earlier run must go first, or they would end up in the installed client beside
  // the new files.
  if (auto limpo = remove_tree(preparo); !limpo) {
    return std::unexpected("Não foi possível limpar " + utf8_of_path(preparo) + ": " +
                           limpo.error());
  }
  if (auto criada = create_folders(preparo); !criada) return std::unexpected(criada.error());

  // The outcome of the removal is ignored so that the caller gets the failure that caused it.
  const auto apagar_preparo = [&] { (void)remove_tree(preparo); };
  // The system's text when the file itself cannot be opened; libzip's only for what is in it.
  if (auto legivel = FileReader::open(zip); !legivel) {
    apagar_preparo();
    return std::unexpected(legivel.error());
  }
  int codigo = 0;
  // libzip takes the name as bytes: UTF-8 on Windows (it converts), the name itself elsewhere.
  const std::u8string nome = zip.u8string();
  // ZIP_CHECKCONS asks libzip for its stricter consistency checks at opening; `conferir_trechos`
  // later adds its own comparison.
  Zip arquivo(
      zip_open(reinterpret_cast<const char*>(nome.c_str()), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
  if (!arquivo) {
    apagar_preparo();
    return std::unexpected(invalido(descricao_do_codigo(codigo)));
  }
  // The name goes along with the open archive because `conferir_trechos` opens the same file a
  // second time as a raw source.
  auto resultado = desempacotar(arquivo.get(), nome, raiz, preparo, cancel, clock, emit, registro);
  if (!resultado) apagar_preparo();
  return resultado;
}

}  // namespace morvala
