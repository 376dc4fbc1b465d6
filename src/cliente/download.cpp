#include "cliente/download.h"

#include <optional>

#include "cliente/progress.h"
#include "cliente/transferencia.h"
#include "platform/file_stream.h"

namespace morvala {

namespace {

constexpr std::size_t kEscrita = 256 * 1024;

const std::string kIncompleto =
    "O download veio incompleto. Tente de novo: ele retoma de onde parou.";

// The transfer's state, shared by the sink's callbacks (all on the calling thread).
struct Recepcao {
  const Transferencia& transferencia;
  const std::filesystem::path& parte;
  std::stop_token cancel;
  const Emit& emit;
  Ritmo ritmo;
  std::uint64_t baixado;   // L: bytes in the part file
  bool retomando = false;  // a later attempt of this run, after a drop
  bool atendido = false;   // some attempt of this run had an answer from the host
  // The host's file is not the one the part file began: its bytes are dropped and the download
  // starts from byte 0, once a run.
  bool recomecar = false;
  bool recomecou = false;
  std::uint64_t descartar = 0;  // bytes of a whole answer already in the part file
  std::optional<FileWriter> arquivo;
  std::string pendente;  // received, not written yet (less than one write)
  std::optional<std::string> falha;

  bool cabecalho(const HttpHead& head) {
    atendido = true;
    // 416: the file behind the address is now shorter than the part file. A range of another
    // total: it changed size. Either way what the part file holds is not the start of it.
    const bool outro_arquivo =
        baixado > 0 && (head.status == 416 || (head.status == 206 && head.range_total() &&
                                               *head.range_total() != transferencia.tamanho));
    if (outro_arquivo && !recomecou) {
      recomecar = true;
      return false;
    }
    if (head.status >= 400) return recusar(respondeu(head.status));
    WriteMode modo;
    descartar = 0;
    if (head.status == 200 && retomando) {
      // Seconds ago this host sent these very bytes: they are skipped, so the progress never
      // goes back (the digest still decides at the end).
      modo = WriteMode::append;
      descartar = baixado;
    } else if (head.status == 200) {
      modo = WriteMode::truncate;
      baixado = 0;
    } else if (head.status == 206 && head.range_start() == baixado) {
      modo = WriteMode::append;
    } else {
      return recusar(inesperado(head.status));
    }
    auto aberto = FileWriter::open(parte, modo);
    if (!aberto) return recusar(aberto.error());
    arquivo.emplace(std::move(*aberto));
    pendente.reserve(kEscrita);
    emitir_instalacao(emit, "baixando", baixado, transferencia.tamanho);
    ritmo.reiniciar();
    return !cancel.stop_requested();
  }

  bool dados(std::string_view pedaco) {
    const std::size_t pular =
        static_cast<std::size_t>(std::min<std::uint64_t>(descartar, pedaco.size()));
    pedaco.remove_prefix(pular);
    descartar -= pular;
    while (!pedaco.empty()) {
      const std::size_t cabe = std::min(pedaco.size(), kEscrita - pendente.size());
      pendente.append(pedaco.substr(0, cabe));
      pedaco.remove_prefix(cabe);
      if (pendente.size() < kEscrita) break;
      if (!gravar()) return false;
      if (ritmo.vez()) emitir_instalacao(emit, "baixando", baixado, transferencia.tamanho);
      if (cancel.stop_requested()) return false;
      // Past T the body can only end as incomplete: stop reading instead of filling the disk.
      if (baixado > transferencia.tamanho) return false;
    }
    return true;
  }

  // Writes what is pending to the part file.
  bool gravar() {
    if (pendente.empty() || !arquivo) return true;
    if (auto escrito = arquivo->write(pendente); !escrito) {
      return recusar("Não foi possível gravar o download: " + escrito.error());
    }
    baixado += pendente.size();
    pendente.clear();
    return true;
  }

  // Writes what is pending and closes the part file; a failure is kept in `falha`.
  void fechar() {
    if (!gravar() || !arquivo) return;
    auto fechado = arquivo->close();
    arquivo.reset();
    if (!fechado) recusar("Não foi possível gravar o download: " + fechado.error());
  }

  bool recusar(std::string texto) {
    if (!falha) falha = std::move(texto);
    return false;
  }
};

}  // namespace

namespace {

Tentativa tentar_uma_vez(HttpAgent& agent, Recepcao& recepcao) {
  const Transferencia& transferencia = recepcao.transferencia;
  std::optional<std::string> range;
  if (recepcao.baixado > 0) range = "bytes=" + std::to_string(recepcao.baixado) + "-";
  const HttpRequest pedido =
      pedido_de_transferencia(transferencia.url, transferencia.user_agent, range, recepcao.cancel);
  const HttpSink sink{
      .on_head = [&](const HttpHead& head) { return recepcao.cabecalho(head); },
      .on_data = [&](std::string_view pedaco) { return recepcao.dados(pedaco); },
  };
  const HttpStreamOutcome fim = agent.stream(pedido, sink);
  // Whatever ended the transfer, every byte received is kept for the next attempt or run.
  recepcao.fechar();
  // Marked to start over: `tentar` does, unless a cancel came meanwhile.
  if (recepcao.recomecar && !recepcao.cancel.stop_requested()) return Tentativa{};
  if (auto parou = interrupcao(fim, recepcao.falha, recepcao.cancel.stop_requested())) {
    return *parou;
  }
  emitir_instalacao(recepcao.emit, "baixando", recepcao.baixado, transferencia.tamanho);
  if (recepcao.baixado != transferencia.tamanho) {
    return Tentativa{std::unexpected(kIncompleto)};
  }
  return {};
}

// One attempt; when the host's file turns out not to be the one the part file began, the part
// file is dropped and the attempt made again at once from byte 0 (once a run).
Tentativa tentar(HttpAgent& agent, Recepcao& recepcao) {
  Tentativa tentativa = tentar_uma_vez(agent, recepcao);
  if (!recepcao.recomecar || recepcao.cancel.stop_requested()) return tentativa;
  std::error_code ignorado;
  std::filesystem::remove(recepcao.parte, ignorado);  // failing that, the 200 truncates it
  recepcao.baixado = 0;
  recepcao.retomando = false;
  recepcao.recomecar = false;
  recepcao.recomecou = true;
  return tentar_uma_vez(agent, recepcao);
}

}  // namespace

std::expected<void, std::string> baixar_zip(HttpAgent& agent, const Transferencia& transferencia,
                                            const std::filesystem::path& parte,
                                            std::uint64_t ja_baixado, std::stop_token cancel,
                                            Clock& clock, const Emit& emit) {
  Recepcao recepcao{.transferencia = transferencia,
                    .parte = parte,
                    .cancel = cancel,
                    .emit = emit,
                    .ritmo = Ritmo(clock),
                    .baixado = ja_baixado};
  return com_retomada(
      clock, cancel,
      [&](bool retomando) {
        recepcao.retomando = retomando;
        return tentar(agent, recepcao);
      },
      [&](std::chrono::seconds espera) {
        emitir_espera(emit, recepcao.baixado, transferencia.tamanho, espera, !recepcao.atendido);
      });
}

}  // namespace morvala
