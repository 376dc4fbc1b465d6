#include "cliente/download.h"

#include <charconv>
#include <optional>

#include "cliente/progress.h"
#include "platform/file_stream.h"

namespace morvala {

namespace {

constexpr std::size_t kEscrita = 256 * 1024;

const std::string kNaoComecou = "O download não começou. Confira a sua internet e tente de novo.";
const std::string kCaiu =
    "A conexão caiu durante o download. Tente de novo: ele retoma de onde parou.";
const std::string kIncompleto =
    "O download veio incompleto. Tente de novo: ele retoma de onde parou.";

std::string respondeu(int status) {
  return "O servidor de arquivos respondeu " + std::to_string(status) +
         ". Tente de novo em alguns minutos.";
}

std::string inesperado(int status) {
  return "O servidor de arquivos respondeu de um jeito inesperado (" + std::to_string(status) +
         "). Tente de novo em alguns minutos.";
}

// The first byte of a "Content-Range: bytes N-M/T" value.
std::optional<std::uint64_t> inicio_do_intervalo(const std::optional<std::string>& valor) {
  constexpr std::string_view kUnidade = "bytes ";
  if (!valor || !valor->starts_with(kUnidade)) return std::nullopt;
  const char* inicio = valor->data() + kUnidade.size();
  const char* fim = valor->data() + valor->size();
  std::uint64_t n = 0;
  const auto [resto, erro] = std::from_chars(inicio, fim, n);
  if (erro != std::errc() || resto == inicio || resto == fim || *resto != '-') return std::nullopt;
  return n;
}

// The transfer's state, shared by the sink's callbacks (all on the calling thread).
struct Recepcao {
  const Transferencia& transferencia;
  const std::filesystem::path& parte;
  std::stop_token cancel;
  const Emit& emit;
  Ritmo ritmo;
  std::uint64_t baixado;  // L: bytes in the part file
  std::optional<FileWriter> arquivo;
  std::string pendente;  // received, not written yet (less than one write)
  std::optional<std::string> falha;

  bool cabecalho(const HttpHead& head) {
    if (head.status >= 400) return recusar(respondeu(head.status));
    WriteMode modo;
    if (head.status == 200) {
      modo = WriteMode::truncate;
      baixado = 0;
    } else if (head.status == 206 && inicio_do_intervalo(head.header("Content-Range")) == baixado) {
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

  // Writes what is pending and closes the part file.
  bool fechar() {
    if (!gravar()) return false;
    if (!arquivo) return true;
    auto fechado = arquivo->close();
    arquivo.reset();
    if (!fechado) return recusar("Não foi possível gravar o download: " + fechado.error());
    return true;
  }

  bool recusar(std::string texto) {
    if (!falha) falha = std::move(texto);
    return false;
  }
};

}  // namespace

HttpLimits limites_do_download() {
  return HttpLimits{.connect = std::chrono::seconds(15),
                    .between_reads = std::chrono::seconds(30),
                    .overall = std::nullopt};
}

std::expected<void, std::string> baixar_zip(HttpAgent& agent, const Transferencia& transferencia,
                                            const std::filesystem::path& parte,
                                            std::uint64_t ja_baixado, std::stop_token cancel,
                                            Clock& clock, const Emit& emit) {
  HttpRequest pedido{.method = "GET",
                     .url = transferencia.url,
                     .headers = {{"User-Agent", transferencia.user_agent}},
                     .body = std::nullopt,
                     .limits = limites_do_download(),
                     .stop = cancel,
                     .on_upload = {}};
  if (ja_baixado > 0)
    pedido.headers.emplace_back("Range", "bytes=" + std::to_string(ja_baixado) + "-");

  Recepcao recepcao{.transferencia = transferencia,
                    .parte = parte,
                    .cancel = cancel,
                    .emit = emit,
                    .ritmo = Ritmo(clock),
                    .baixado = ja_baixado};
  const HttpSink sink{
      .on_head = [&](const HttpHead& head) { return recepcao.cabecalho(head); },
      .on_data = [&](std::string_view pedaco) { return recepcao.dados(pedaco); },
  };
  const HttpStreamOutcome fim = agent.stream(pedido, sink);
  // Whatever ended the transfer, every byte received is kept for the next run.
  const bool fechado = recepcao.fechar();
  if (!fim) {
    if (fim.error().stopped || cancel.stop_requested())
      return std::unexpected(std::string(kCancelado));
    return std::unexpected(kNaoComecou);
  }
  if (!fechado || recepcao.falha) return std::unexpected(*recepcao.falha);
  if (fim->stopped || cancel.stop_requested()) return std::unexpected(std::string(kCancelado));
  if (!fim->complete && !fim->stopped_by_sink) return std::unexpected(kCaiu);
  emitir_instalacao(emit, "baixando", recepcao.baixado, transferencia.tamanho);
  if (recepcao.baixado != transferencia.tamanho) return std::unexpected(kIncompleto);
  return {};
}

}  // namespace morvala
