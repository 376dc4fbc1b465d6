#include "cliente/extract.h"

#include <zip.h>

#include <memory>
#include <optional>

#include "cliente/progress.h"
#include "cliente/zip_names.h"
#include "core/text.h"
#include "platform/file_stream.h"

namespace morvala {

namespace {

constexpr std::size_t kPedaco = 256 * 1024;

struct ZipDiscard {
  void operator()(zip_t* arquivo) const { zip_discard(arquivo); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* entrada) const { zip_fclose(entrada); }
};
using ZipEntrada = std::unique_ptr<zip_file_t, ZipFileClose>;

std::string invalido(std::string_view descricao) {
  return "Zip do cliente inválido: " + std::string(descricao);
}

std::string descricao_do_codigo(int codigo) {
  zip_error_t erro;
  zip_error_init_with_code(&erro, codigo);
  std::string texto = zip_error_strerror(&erro);
  zip_error_fini(&erro);
  return texto;
}

// Unpacks every entry into `preparo` (already created and empty).
std::expected<void, std::string> desempacotar(zip_t* zip, std::string_view raiz,
                                              const std::filesystem::path& preparo,
                                              std::stop_token cancel, Clock& clock,
                                              const Emit& emit) {
  const zip_int64_t entradas = zip_get_num_entries(zip, 0);
  if (entradas < 0) return std::unexpected(invalido(zip_strerror(zip)));

  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < entradas; ++i) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &info) != 0) {
      return std::unexpected(invalido(zip_strerror(zip)));
    }
    if (info.valid & ZIP_STAT_SIZE) {
      total = info.size > UINT64_MAX - total ? UINT64_MAX : total + info.size;
    }
  }

  std::uint64_t feito = 0;
  Ritmo ritmo(clock);
  emitir_instalacao(emit, "extraindo", feito, total);
  const auto buffer = std::make_unique<char[]>(kPedaco);
  for (zip_int64_t i = 0; i < entradas; ++i) {
    if (cancel.stop_requested()) return std::unexpected(std::string(kCancelado));
    const auto indice = static_cast<zip_uint64_t>(i);
    ZipEntrada entrada(zip_fopen_index(zip, indice, 0));
    if (!entrada) return std::unexpected(invalido(zip_strerror(zip)));
    const char* nome = zip_get_name(zip, indice, 0);
    if (!nome) return std::unexpected(invalido(zip_strerror(zip)));

    const auto destino = destino_da_entrada(nome, raiz);
    if (!destino) return std::unexpected(destino.error());
    if (destino->tipo == DestinoEntrada::Tipo::ignorar) continue;
    std::filesystem::path alvo = preparo;
    for (const std::string& parte : destino->partes) alvo /= path_from_utf8(parte);

    std::error_code erro;
    if (destino->tipo == DestinoEntrada::Tipo::pasta) {
      std::filesystem::create_directories(alvo, erro);
      if (erro) return std::unexpected(erro.message());
      continue;
    }
    std::filesystem::create_directories(alvo.parent_path(), erro);
    if (erro) return std::unexpected(erro.message());
    auto arquivo = FileWriter::open(alvo, WriteMode::truncate);
    if (!arquivo) {
      return std::unexpected("Não foi possível criar " + utf8_of_path(alvo) + ": " +
                             arquivo.error());
    }
    for (;;) {
      const zip_int64_t lido = zip_fread(entrada.get(), buffer.get(), kPedaco);
      if (lido < 0) {
        return std::unexpected("Erro ao extrair " + destino->relativo + ": " +
                               zip_file_strerror(entrada.get()));
      }
      if (lido == 0) break;
      const auto escrito =
          arquivo->write(std::string_view(buffer.get(), static_cast<std::size_t>(lido)));
      if (!escrito) {
        return std::unexpected("Não foi possível gravar " + utf8_of_path(alvo) + ": " +
                               escrito.error());
      }
      feito += static_cast<std::uint64_t>(lido);
      if (ritmo.vez()) emitir_instalacao(emit, "extraindo", feito, total);
    }
    if (auto fechado = arquivo->close(); !fechado) {
      return std::unexpected("Não foi possível gravar " + utf8_of_path(alvo) + ": " +
                             fechado.error());
    }
  }
  emitir_instalacao(emit, "extraindo", total, total);
  return {};
}

}  // namespace

std::expected<void, std::string> extrair_zip(const std::filesystem::path& zip,
                                             std::string_view raiz,
                                             const std::filesystem::path& preparo,
                                             std::stop_token cancel, Clock& clock,
                                             const Emit& emit) {
  std::error_code erro;
  if (std::filesystem::exists(std::filesystem::symlink_status(preparo, erro))) {
    std::filesystem::remove_all(preparo, erro);
    if (erro) {
      return std::unexpected("Não foi possível limpar " + utf8_of_path(preparo) + ": " +
                             erro.message());
    }
  }
  std::filesystem::create_directories(preparo, erro);
  if (erro) return std::unexpected(erro.message());

  const auto apagar_preparo = [&] {
    std::error_code ignorado;
    std::filesystem::remove_all(preparo, ignorado);
  };
  // The system's text when the file itself cannot be opened; libzip's only for what is in it.
  if (auto legivel = FileReader::open(zip); !legivel) {
    apagar_preparo();
    return std::unexpected(legivel.error());
  }
  int codigo = 0;
  // libzip takes the name as bytes: UTF-8 on Windows (it converts), the name itself elsewhere.
  const std::u8string nome = zip.u8string();
  Zip arquivo(
      zip_open(reinterpret_cast<const char*>(nome.c_str()), ZIP_RDONLY | ZIP_CHECKCONS, &codigo));
  if (!arquivo) {
    apagar_preparo();
    return std::unexpected(invalido(descricao_do_codigo(codigo)));
  }
  auto resultado = desempacotar(arquivo.get(), raiz, preparo, cancel, clock, emit);
  if (!resultado) apagar_preparo();
  return resultado;
}

}  // namespace morvala
