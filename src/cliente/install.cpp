/*
 * Takes a published zip to an installed client in a fixed order: recovery of an earlier swap,
 * space check, download of what is lacking, digest check, unpacking, swap, then record and marker.
 * A failure up to the swap ends the run with the player's message, so the new files reach the
 * client folder only once everything before has succeeded. The part file is the state carried
 * between runs, and its size decides how much is downloaded. The path helpers give these steps and
 * other callers the same names.
 */
#include "cliente/install.h"

#include "cliente/digest_check.h"
#include "cliente/download.h"
#include "cliente/extract.h"
#include "cliente/install_record.h"
#include "cliente/progress.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error_text.h"

namespace morvala {

namespace {

constexpr std::uint64_t kMiB = 1048576;

// Any error, a missing file included, reads as 0 bytes, which leads to a download from the start.
std::uint64_t tamanho_ou_zero(const std::filesystem::path& arquivo) {
  std::error_code erro;
  const std::uintmax_t tamanho = std::filesystem::file_size(arquivo, erro);
  return erro ? 0 : static_cast<std::uint64_t>(tamanho);
}

}  // namespace

// For a 200 MiB zip with 50 MiB already there: 150 to download, 400 + 100 for unpacking and 100 of
// margin, 750 MiB in all. A part file longer than the zip counts as nothing left to fetch;
// `instalar` deletes it, which frees more than the new download takes.
std::uint64_t espaco_necessario(std::uint64_t tamanho, std::uint64_t parcial) {
  const std::uint64_t falta = parcial <= tamanho ? tamanho - parcial : 0;
  // ⌊T × 5 / 2⌋ without overflowing T × 5.
  return falta + 2 * tamanho + tamanho / 2 + 100 * kMiB;
}

std::string falta_espaco(std::uint64_t necessario, std::uint64_t livre) {
  return "Falta espaço no disco: o multiplayer precisa de " + std::to_string(necessario / kMiB) +
         " MB livres e só há " + std::to_string(livre / kMiB) +
         " MB. Libere espaço e tente de novo.";
}

// The digest in the name gives a newly published zip its own part file, so a resume does not
// append to the bytes of a different zip.
std::filesystem::path arquivo_parcial(const std::filesystem::path& dados, std::string_view sha256) {
  return dados / "download" / ("ArcaneMP-" + std::string(sha256.substr(0, 12)) + ".zip.part");
}

std::expected<std::filesystem::path, std::string> criar_pasta_de_download(
    const std::filesystem::path& dados) {
  const std::filesystem::path pasta = dados / "download";
  std::error_code erro;
  // A folder that already exists makes this return false without setting `erro`, so only `erro`
  // tells a failure.
  std::filesystem::create_directories(pasta, erro);
  if (erro) {
    return std::unexpected("Não foi possível criar " + utf8_of_path(pasta) + ": " +
                           system_error_text(erro));
  }
  return pasta;
}

std::filesystem::path pasta_do_cliente(const std::filesystem::path& dados) {
  return dados / "client";
}

std::filesystem::path pasta_de_preparo(const std::filesystem::path& dados) {
  return dados / "client.novo";
}

std::expected<void, std::string> instalar(const Instalacao& in) {
  const PacoteCliente& pacote = in.pacote;
  const std::uint64_t T = pacote.tamanho;
  const std::filesystem::path preparo = pasta_de_preparo(in.dados);
  const std::filesystem::path cliente = pasta_do_cliente(in.dados);
  // Has to come before the unpacking, because `extrair_zip` deletes `preparo` and with it anything
  // an interrupted swap left there.
  recuperar_troca(preparo, cliente, in.renomear);

  if (auto criada = criar_pasta_de_download(in.dados); !criada) {
    return std::unexpected(criada.error());
  }

  std::error_code erro;
  const std::filesystem::path parte = arquivo_parcial(in.dados, pacote.sha256);
  const std::uint64_t P = tamanho_ou_zero(parte);
  // With no function given, or no answer from it, the install goes on: unknown free space is not
  // treated as a lack of it.
  if (in.espaco_livre) {
    if (const auto livre = in.espaco_livre(in.dados)) {
      const std::uint64_t necessario = espaco_necessario(T, P);
      if (*livre < necessario) return std::unexpected(falta_espaco(necessario, *livre));
    }
  }

  std::uint64_t L = tamanho_ou_zero(parte);
  // With T = 1000, a part file of 400 bytes resumes at 400, one of 1200 cannot be the start of
  // this zip and is dropped, and one of exactly 1000 skips the download and goes straight to the
  // digest check.
  if (L > T) {
    std::filesystem::remove(parte, erro);
    L = 0;
  }
  if (L != T) {
    const Transferencia transferencia{.url = pacote.url, .tamanho = T, .user_agent = in.user_agent};
    auto baixado = baixar_zip(in.agent, transferencia, parte, L, in.cancel, in.clock, in.emit);
    if (!baixado) return baixado;
  }

  // Covers the whole part file, including bytes kept from earlier runs, and comes before libzip
  // opens it.
  if (auto conferido = conferir_zip(parte, pacote.sha256, T, in.cancel, in.emit); !conferido) {
    return conferido;
  }

  RegistroDaInstalacao registro{.zip_sha256 = pacote.sha256, .zip_tamanho = T};
  if (auto extraido = extrair_zip(parte, pacote.raiz, preparo, in.cancel, in.clock, in.emit,
                                  &registro.arquivos);
      !extraido) {
    return extraido;
  }

  const std::filesystem::path loader = preparo / pacote.loader;
  // `symlink_status` does not follow links, so a link, a folder or a missing file under the
  // loader's name all fail here. The staging folder is removed by hand because `extrair_zip`
  // cleans up only after its own failures.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(loader, erro))) {
    (void)remove_tree(preparo);
    return std::unexpected("O pacote do multiplayer veio sem o " + pacote.loader +
                           ". Avise a staff.");
  }
  // The zip carries no usable modes (one made on Windows carries none): the loader is made
  // executable here, everything else keeps the default mode of a new file.
  std::filesystem::permissions(
      loader,
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
          std::filesystem::perms::others_exec,
      std::filesystem::perm_options::replace, erro);

  // Declared outside the `if` so that the lock, when there is one, lasts until the function
  // returns, past the swap, the record and the marker.
  std::unique_lock<std::timed_mutex> troca;
  if (in.troca) troca = std::unique_lock(*in.troca);
  // Asked after the lock is held: waiting for it can take time, and a cancel raised meanwhile must
  // still prevent the swap.
  if (in.cancel.stop_requested()) {
    (void)remove_tree(preparo);
    return std::unexpected(std::string(kCancelado));
  }
  if (auto trocado = trocar_pastas(preparo, cliente, in.clock, in.renomear); !trocado) {
    return trocado;
  }
  // Before the marker: a client with this digest's marker always has this digest's record. The
  // record only helps a later check: a failed write is not the install's failure.
  (void)gravar_registro(in.dados, registro);
  (void)replace_file(cliente / ".morvala-zip", pacote.sha256);
  // Deleted only after the swap: until then a failed run can start again from the complete zip
  // without downloading it.
  std::filesystem::remove(parte, erro);
  emitir_instalacao(in.emit, "pronto", T, T);
  return {};
}

}  // namespace morvala
