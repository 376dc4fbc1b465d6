/*
 * Checks a release manifest for a newer launcher version and, in a separate call, downloads,
 * verifies and starts its installer. The check yields an offer whose address and signature text
 * the install takes up, and each reads the build's key afresh. During the download, the two sink
 * callbacks and the retry loop share one Download record, which is how a resumed attempt knows
 * where the file stands. The order in the install matters: key and signature are examined before
 * any traffic, the saved file is verified next, the signed comment is compared with the offer only
 * after that, and the start comes last.
 */
#include "atualizacao/updater.h"

#include "atualizacao/base64.h"
#include "atualizacao/manifest.h"
#include "atualizacao/minisign.h"
#include "atualizacao/release_comment.h"
#include "core/retomada.h"
#include "platform/private_files.h"
#include "platform/target_platform.h"
#include "site/site_client.h"

namespace morvala {

namespace {

// The result is a view into the caller's text, so that text must outlive it. Blank text gives an
// empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

// The key this build carries; the error is a fragment.
std::expected<MinisignKey, std::string> update_key(const UpdateSettings& settings) {
  // Whitespace goes first because decode_base64 refuses any character outside its alphabet, even a
  // trailing newline.
  const std::string_view setting = trim(settings.public_key);
  if (setting.empty()) {
    return std::unexpected("este launcher foi construído sem a chave que confere as atualizações");
  }
  const auto file = decode_base64(setting);
  auto key = file ? read_minisign_key_file(*file)
                  : std::expected<MinisignKey, std::string>(std::unexpected("não é base64"));
  if (!key) {
    return std::unexpected("a chave que confere as atualizações deste launcher é inválida (" +
                           key.error() + ")");
  }
  return key;
}

// A fragment made a sentence: its first letter in upper case and a full stop.
std::string sentence(std::string fragment) {
  // Only a to z are changed: an accented first letter takes several bytes in UTF-8 and is left as
  // it is.
  if (!fragment.empty() && fragment[0] >= 'a' && fragment[0] <= 'z') fragment[0] -= 'a' - 'A';
  return fragment + ".";
}

HttpHeaders request_headers(std::string_view accept) {
  return {{"Accept", std::string(accept)}, {"User-Agent", launcher_user_agent()}};
}

// The installer is saved under one fixed name ending in ".exe", whatever its address says: a name
// ending in ".bat" or ".cmd" would make CreateProcessW run it through the command interpreter.
constexpr char kInstallerName[] = "Morvala-atualizacao.exe";

// One record serves all attempts of a download, so the byte count and the announced total survive
// a dropped connection.
struct Download {
  std::uint64_t feito = 0;  // bytes in the file
  std::optional<std::uint64_t> total;
  bool resuming = false;               // a later attempt, after a drop
  bool answered = false;               // some attempt had an answer from the host
  std::uint64_t skip = 0;              // bytes of a whole answer already in the file
  std::optional<std::string> refused;  // why the transfer was ended from this side
};

// Decides from an answer's head whether its body may be written. Returning false ends the
// transfer, and `refused` then carries the reason out to save_installer, which gives up without
// another attempt.
bool accept_head(Download& state, const HttpHead& head) {
  const auto refuse = [&](std::string why) {
    state.refused = std::move(why);
    return false;
  };
  // An earlier attempt may have dropped while still skipping. A leftover count would make this
  // answer lose bytes the file needs.
  state.skip = 0;
  state.answered = true;
  if (state.resuming && head.status == 206) {
    // Pieces are appended to the file, so a partial answer has to begin exactly at the number of
    // bytes already saved: with 1000 bytes in the file, at offset 1000.
    if (head.range_start() != state.feito) {
      return refuse("o servidor respondeu com um trecho inesperado ao retomar o instalador");
    }
    return true;
  }
  // A 206 to the first attempt also ends here, since no range was asked for.
  if (head.status != 200) {
    return refuse("o servidor respondeu com o erro " + std::to_string(head.status) +
                  " ao baixar o instalador");
  }
  if (state.resuming) {
    // The whole file again: the bytes already saved are skipped, so progress never goes back
    // (the signature still decides).
    state.skip = state.feito;
    return true;
  }
  state.total = head.content_length();
  // Refuses before any of the body is written. When no length is announced, the running count in
  // on_data enforces the same limit.
  if (state.total && *state.total > kMaxInstaller) {
    return refuse("o instalador anunciado passa de 1 GiB");
  }
  return true;
}

// Downloads the installer into a new private file at `path`, flushed to disk and closed. A
// dropped or stalled connection is resumed after each of kEsperasDeRetomada.
std::expected<void, std::string> save_installer(HttpAgent& agent, const std::string& url,
                                                const std::filesystem::path& path,
                                                const InstallSteps& steps) {
  auto file = PrivateFileWriter::create(path);
  if (!file) return std::unexpected("não foi possível gravar o instalador (" + file.error() + ")");
  Download state;
  const HttpSink sink{
      .on_head = [&](const HttpHead& head) { return accept_head(state, head); },
      .on_data =
          [&](std::string_view piece) {
            // With 1000 bytes saved and the whole file arriving again in pieces of 600, the first
            // piece is dropped entirely and leaves 400 to skip; the second loses 400 and its last
            // 200 are written, which brings `feito` to 1200.
            const auto skipped = std::min<std::uint64_t>(state.skip, piece.size());
            piece.remove_prefix(static_cast<std::size_t>(skipped));
            state.skip -= skipped;
            if (piece.empty()) return true;
            state.feito += piece.size();
            // Tested before the write, so the file never grows past the announced length or the
            // limit. Exactly reaching either is accepted.
            if (state.feito > kMaxInstaller || (state.total && state.feito > *state.total)) {
              state.refused = "o servidor enviou mais do que o instalador anunciado";
              return false;
            }
            if (auto written = file->write(piece); !written) {
              state.refused = "não foi possível gravar o instalador (" + written.error() + ")";
              return false;
            }
            if (steps.progress) steps.progress(state.feito, state.total);
            return true;
          },
  };
  Clock& clock = steps.clock ? *steps.clock : system_clock();
  // `attempt` also indexes the waits, and progress does not reset it: with n waits there are at
  // most n + 1 requests, however many bytes each one brought.
  for (std::size_t attempt = 0;; ++attempt) {
    HttpRequest request{.url = url,
                        .headers = request_headers("*/*"),
                        // A slow line may take long for the whole installer, but never stalls
                        // long.
                        .limits = {.connect = kUpdateRequestTimeout,
                                   .between_reads = kUpdateRequestTimeout,
                                   .overall = std::nullopt},
                        .stop = steps.stop};
    // If the drop came before the first byte there is nothing to continue from, and the request
    // goes out again without a range.
    if (state.resuming && state.feito > 0) {
      request.headers.emplace_back("Range", "bytes=" + std::to_string(state.feito) + "-");
    }
    const auto outcome = agent.stream(request, sink);
    // The sink's own reason is looked at first, because ending the transfer from the sink also
    // shows in the outcome, where it would read as a mere interruption.
    if (state.refused) return std::unexpected(*state.refused);
    // Comes before the drop test, so a cancelled transfer is not taken for a lost connection and
    // retried.
    if (steps.stop.stop_requested()) {
      return std::unexpected(std::string("o download do instalador foi interrompido"));
    }
    // A transport error or a body cut short counts as a drop. Proxy errors do not: they concern
    // the proxy's settings or credentials, which waiting would not change.
    const bool dropped =
        outcome ? !outcome->complete && !outcome->stopped_by_sink
                : !outcome.error().proxy_auth_required && !outcome.error().proxy_invalid;
    if (dropped && attempt < kEsperasDeRetomada.size()) {
      const auto wait = kEsperasDeRetomada[attempt];
      if (steps.waiting) steps.waiting(state.feito, state.total, wait, !state.answered);
      // A false result is treated as a stop requested during the wait.
      if (!clock.sleep_for(wait, steps.stop)) {
        return std::unexpected(std::string("o download do instalador foi interrompido"));
      }
      // Set only here, after a drop, so that accept_head treats the first answer as a fresh
      // download and later ones as continuations.
      state.resuming = true;
      continue;
    }
    // Reached with an error only when the waits are used up or the proxy is at fault.
    if (!outcome) {
      return std::unexpected("o download do instalador falhou (" + outcome.error().text + ")");
    }
    if (!outcome->complete) {
      return std::unexpected("o download do instalador foi interrompido (" + outcome->error + ")");
    }
    break;
  }
  // A transfer can end normally and still fall short, for example when a resumed attempt gets a
  // whole answer shorter than the length first announced.
  if (state.total && state.feito != *state.total) {
    return std::unexpected("o download do instalador veio incompleto (" +
                           std::to_string(state.feito) + " de " + std::to_string(*state.total) +
                           " bytes)");
  }
  // Has to succeed before returning, because install_update reads the file back by its path and
  // then starts it.
  if (auto finished = file->finish(); !finished) {
    return std::unexpected("não foi possível gravar o instalador (" + finished.error() + ")");
  }
  return {};
}

// Whether the verified signature's trusted comment names the offered version and file.
std::expected<void, std::string> check_release(const MinisignSignature& signature,
                                               const UpdateOffer& offer) {
  // The comment's values mean something only once verify_minisign has accepted the signature, so
  // this must be called after it.
  const auto comment = read_release_comment(signature.trusted_comment);
  if (!comment) {
    return std::unexpected("a assinatura do instalador não diz a versão e o arquivo (" +
                           comment.error() + ")");
  }
  // Compared as text, not by precedence: 0.6.0 and 0.6.0+1 rank equal as semantic versions but do
  // not match here.
  if (comment->versao != offer.versao) {
    return std::unexpected("o instalador assinado é da versão " + comment->versao + ", não da " +
                           offer.versao + " que o manifesto anuncia");
  }
  const std::string_view arquivo = release_file_name(offer.url);
  if (comment->arquivo != arquivo) {
    return std::unexpected("o instalador assinado é o arquivo " + comment->arquivo + ", não o " +
                           std::string(arquivo) + " que o manifesto aponta");
  }
  return {};
}

}  // namespace

// The search for the end of the origin starts three characters after the scheme, past "://", whose
// slashes would otherwise end it at once. Any port is kept, while path, query and fragment are
// cut. Text without "://" is kept whole, and check_for_update later refuses the result as not
// https.
std::string default_update_endpoint(std::string_view download_url) {
  const auto scheme = download_url.find("://");
  const auto path = scheme == std::string_view::npos
                        ? std::string_view::npos
                        : download_url.find_first_of("/?#", scheme + 3);
  return std::string(download_url.substr(0, path)) + "/launcher/latest.json";
}

UpdateSettings with_default_endpoint(UpdateSettings settings, std::string_view download_url) {
  if (settings.endpoint.empty()) settings.endpoint = default_update_endpoint(download_url);
  return settings;
}

// Has three outcomes: an error sentence, an empty optional when nothing newer exists, or an offer.
// The key plays no part in reading the manifest, but it is checked first so that a build unable to
// verify an installer never offers one.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    HttpAgent& agent, const UpdateSettings& settings, std::string_view current_version) {
  if (auto key = update_key(settings); !key) return std::unexpected(sentence(key.error()));
  const auto current = parse_semver(current_version);
  if (!current) {
    return std::unexpected("A versão deste launcher (" + std::string(current_version) +
                           ") não é uma versão semântica.");
  }
  if (!settings.endpoint.starts_with("https://")) {
    return std::unexpected("O endereço de atualizações deste launcher não é https.");
  }

  // One byte more than the limit is requested so that a manifest of exactly 1048576 bytes can be
  // told from a longer one.
  const auto answer = fetch(agent,
                            HttpRequest{.url = settings.endpoint,
                                        .headers = request_headers("application/json"),
                                        .limits = {.connect = kUpdateRequestTimeout,
                                                   .between_reads = std::nullopt,
                                                   .overall = kUpdateRequestTimeout}},
                            kMaxManifest + 1);
  if (!answer) {
    return std::unexpected("Não foi possível buscar a versão mais recente do launcher (" +
                           answer.error() + ").");
  }
  if (answer->status != 200) {
    return std::unexpected("O servidor de atualizações respondeu com o erro " +
                           std::to_string(answer->status) + ".");
  }
  // Tested before completeness, so a body that is both too long and cut short is reported as too
  // long.
  if (answer->body.size() > kMaxManifest) {
    return std::unexpected("O manifesto de versão do launcher é grande demais.");
  }
  if (!answer->complete) {
    return std::unexpected("O manifesto de versão do launcher chegou incompleto (" + answer->error +
                           ").");
  }
  auto manifest = read_release_manifest(answer->body);
  if (!manifest) {
    return std::unexpected("O manifesto de versão do launcher é inválido: " + manifest.error() +
                           ".");
  }
  // Equal precedence gives no offer either: 0.6.0+2 is not newer than 0.6.0, while 0.6.0 is newer
  // than 0.6.0-beta. Since this precedes the platform lookup, a manifest without this platform is
  // an error only when its version is newer.
  if (compare_semver(manifest->semver, *current) <= 0) return std::nullopt;

  const auto release = manifest->platforms.find(release_platform());
  if (release == manifest->platforms.end()) {
    return std::unexpected("O manifesto de versão do launcher não traz o instalador para " +
                           std::string(release_platform()) + ".");
  }
  // The platform is listed, but its entry may hold the reason it could not be read instead of a
  // release.
  if (!release->second) {
    return std::unexpected(
        "O manifesto de versão do launcher é inválido: " + release->second.error() + ".");
  }
  // The strings are copied, so the offer outlives the manifest. `versao` keeps the manifest's
  // exact spelling, which check_release compares later.
  return UpdateOffer{.versao = manifest->version,
                     .atual = std::string(current_version),
                     .url = release->second->url,
                     .signature = release->second->signature};
}

// Errors are returned as fragments, without the capital and full stop that check_for_update adds.
// Each failure between the download and the start removes the installer, so a rejected file does
// not stay in the folder.
std::expected<void, std::string> install_update(HttpAgent& agent, const UpdateSettings& settings,
                                                const UpdateOffer& offer,
                                                const InstallSteps& steps) {
  const auto key = update_key(settings);
  if (!key) return std::unexpected(key.error());
  // A damaged signature, or one by another key, is refused before any download.
  const auto minisig = decode_base64(trim(offer.signature));
  if (!minisig) return std::unexpected("a assinatura publicada não é base64");
  const auto signature = read_minisign_signature(*minisig);
  if (!signature) {
    return std::unexpected("a assinatura do instalador está danificada (" + signature.error() +
                           ")");
  }
  if (auto same_key = check_minisign_key_id(*key, *signature); !same_key) return same_key;

  // Left until the key and signature have passed, so an offer refused earlier does not touch the
  // folder.
  if (auto prepared = prepare_private_folder(steps.folder); !prepared) {
    return std::unexpected("não foi possível preparar a pasta do instalador (" + prepared.error() +
                           ")");
  }
  const std::filesystem::path installer = steps.folder / kInstallerName;
  if (auto saved = save_installer(agent, offer.url, installer, steps); !saved) {
    remove_private_file(installer);
    return saved;
  }

  // The file on disk is what will run, so that is what is verified.
  const auto verified =
      verify_minisign(*key, *signature, [&](const std::function<void(std::string_view)>& piece) {
        return read_file_pieces(installer, piece);
      });
  if (!verified) {
    remove_private_file(installer);
    return verified;
  }
  // A valid signature of another release (an older installer, a version bumped without its file)
  // would install that release, and the next start would offer the same update again.
  if (auto bound = check_release(*signature, offer); !bound) {
    remove_private_file(installer);
    return bound;
  }
  // `start` must be set: unlike `progress` and `waiting` it is called without a test, and an empty
  // std::function throws. The file is left in place afterwards, since the started process runs
  // from it.
  if (auto started = steps.start(installer); !started) {
    return std::unexpected("o instalador não pôde ser iniciado (" + started.error() + ")");
  }
  return {};
}

}  // namespace morvala
