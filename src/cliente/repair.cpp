/*
 * Mends damaged files of an installed client by fetching only their byte ranges from the package
 * zip over HTTP. Planning turns the problem list into sorted ranges, joining close entries. The
 * repair then runs the ranges one after another, each with its own receiver, which gathers an
 * entry's local header, inflates its data into a shared temporary file, checks it against the
 * record and renames it into place. The receiver outlives a dropped attempt, so a retry asks only
 * for the bytes still to come.
 */
#include "cliente/repair.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "cliente/progress.h"
#include "cliente/transferencia.h"
#include "cliente/zip_layout.h"
#include "core/text.h"
#include "platform/digest.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error_text.h"

namespace morvala {

namespace {

constexpr std::size_t kSaida = 64 * 1024;

// Raw deflate (zip method 8) or stored bytes (method 0), fed piece by piece.
class Inflador {
 public:
  // Zip entries hold raw deflate data with no zlib header, which the negative window bits
  // announce. A failed init leaves pronto_ false, and both feeding and finishing then fail.
  explicit Inflador(bool deflate) : deflate_(deflate) {
    if (deflate_) pronto_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~Inflador() {
    if (deflate_ && pronto_) inflateEnd(&z_);
  }
  Inflador(const Inflador&) = delete;
  Inflador& operator=(const Inflador&) = delete;

  // Hands every piece of output to `saida` (which may refuse); false on a damaged stream or
  // data past its end.
  bool alimentar(std::string_view entrada, const std::function<bool(std::string_view)>& saida) {
    if (!deflate_) return saida(entrada);
    if (!pronto_) return false;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada.data()));
    z_.avail_in = static_cast<uInt>(entrada.size());
    // Each turn offers a fresh 64 KiB buffer, so a piece that expands to more takes several turns.
    // The loop stops once the input is used up, even if zlib still holds output; a later call or
    // terminar brings that out.
    while (z_.avail_in > 0) {
      if (fim_) return false;
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.get());
      z_.avail_out = kSaida;
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        fim_ = true;
      } else if (r != Z_OK) {
        return false;
      }
      const std::size_t feito = kSaida - z_.avail_out;
      if (feito > 0 && !saida(std::string_view(buffer_.get(), feito))) return false;
    }
    return true;
  }

  // Whether all the output is out: the deflate stream's end was reached and drained.
  bool terminar(const std::function<bool(std::string_view)>& saida) {
    if (!deflate_) return true;
    if (!pronto_) return false;
    // With no input left, zlib can only hand over what it still holds. A turn that neither yields
    // a byte nor reaches the end means the stream was cut short, and failing there also keeps the
    // loop from spinning.
    while (!fim_) {
      z_.next_in = nullptr;
      z_.avail_in = 0;
      z_.next_out = reinterpret_cast<Bytef*>(buffer_.get());
      z_.avail_out = kSaida;
      const int r = inflate(&z_, Z_NO_FLUSH);
      const std::size_t feito = kSaida - z_.avail_out;
      if (feito > 0 && !saida(std::string_view(buffer_.get(), feito))) return false;
      if (r == Z_STREAM_END)
        fim_ = true;
      else if (r != Z_OK || feito == 0)
        return false;
    }
    return true;
  }

 private:
  bool deflate_;
  bool pronto_ = false;
  bool fim_ = false;
  z_stream z_{};
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kSaida);
};

// Makes every folder on the way to `caminho` (recorded, "/" between names) a plain folder and
// clears the last name when something else than a file stands there; the path of the file.
std::expected<std::filesystem::path, std::string> abrir_caminho(
    const std::filesystem::path& cliente, std::string_view caminho) {
  std::filesystem::path atual = cliente;
  const auto nomes = nomes_do_caminho(caminho);
  for (std::size_t i = 0; i + 1 < nomes.size(); ++i) {
    atual /= path_from_utf8(nomes[i]);
    const auto tipo = entry_kind(atual);
    if (tipo == EntryKind::folder) continue;
    if (tipo) {
      if (auto limpo = remove_tree(atual); !limpo) return std::unexpected(limpo.error());
    }
    if (auto criada = create_folders(atual); !criada) return std::unexpected(criada.error());
  }
  atual /= path_from_utf8(nomes.back());
  const auto tipo = entry_kind(atual);
  if (tipo && *tipo != EntryKind::file) {
    if (auto limpo = remove_tree(atual); !limpo) return std::unexpected(limpo.error());
  }
  return atual;
}

// What one range's answer goes through: the entries' local headers are checked, their data
// inflated into the temporary file and each finished file put in place. Its position survives
// an attempt, so a resumed request goes on from the byte the last one stopped at.
struct Recepcao {
  const Reparo& reparo;
  const RegistroDaInstalacao& registro;
  const TrechoDoReparo& trecho;
  const std::filesystem::path& temporario;
  std::uint64_t& feito;  // bytes fetched in the whole repair
  std::uint64_t total;
  Ritmo& ritmo;
  bool& atendido;  // some attempt of the repair had an answer from the host
  std::uint64_t posicao = trecho.inicio;
  std::size_t proximo = 0;  // into trecho.arquivos
  std::string cabecalho;
  // Set only between an accepted header and the finished file, so dados also reads it as the mark
  // that the entry has begun.
  std::unique_ptr<Inflador> inflador;
  std::optional<FileWriter> arquivo;
  std::optional<Sha256> digest;
  std::uint32_t crc = 0;
  std::uint64_t escritos = 0;
  std::optional<FalhaDoReparo> falha;

  const ArquivoInstalado& atual() const { return registro.arquivos[trecho.arquivos[proximo]]; }

  // Keeps the first failure, so a general one reported later cannot hide a write error, and
  // returns false so that callers can pass it straight on.
  bool recusar(std::string texto, bool reinstalar = false) {
    if (!falha) falha = FalhaDoReparo{std::move(texto), reinstalar};
    return false;
  }
  bool mudou() {
    return recusar(
        instalar_de_novo("O arquivo do multiplayer no servidor mudou desde a instalação.",
                         reparo.pacote.tamanho),
        true);
  }

  bool cabecalho_da_resposta(const HttpHead& head) {
    atendido = true;
    if (head.status == 200) {
      return recusar(instalar_de_novo("O servidor de arquivos não manda só os pedaços pedidos.",
                                      reparo.pacote.tamanho),
                     true);
    }
    if (head.status >= 400) return recusar(respondeu(head.status));
    if (head.status != 206) return recusar(inesperado(head.status));
    const auto faixa = head.content_range();
    // The answer's last byte is inclusive while fim is exclusive: with fim 5000 it must be 4999.
    // An answer starting elsewhere than posicao would feed the wrong bytes to an inflater already
    // under way.
    if (!faixa || faixa->first != posicao || faixa->last + 1 != trecho.fim) {
      return recusar(inesperado(head.status));
    }
    if (faixa->total != reparo.pacote.tamanho) return mudou();
    return !reparo.cancel.stop_requested();
  }

  bool escrever(std::string_view saida) {
    const ArquivoInstalado& a = atual();
    // escritos never exceeds a.tamanho, so the subtraction cannot wrap. With a size of 100 and 90
    // written, a piece of 11 is refused before it reaches the disk.
    if (saida.size() > a.tamanho - escritos) return mudou();
    escritos += saida.size();
    digest->update(saida);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(saida.data()), static_cast<uInt>(saida.size())));
    if (auto escrito = arquivo->write(saida); !escrito) {
      return recusar("Não foi possível gravar " + utf8_of_path(temporario) + ": " +
                     escrito.error());
    }
    return true;
  }

  // The local header is whole: it must be the recorded entry's.
  bool comecar() {
    const ArquivoInstalado& a = atual();
    const std::string_view h = cabecalho;
    // Offsets follow the zip local header: flags at 6, method at 8, name and extra lengths at 26
    // and 28. The two lengths plus the fixed part must span exactly from cabecalho to dados, or
    // the data would begin elsewhere than recorded.
    const std::uint16_t bandeiras = static_cast<std::uint16_t>(inteiro_le(h, 6, 2));
    if (inteiro_le(h, 0, 4) != kAssinaturaLocal || inteiro_le(h, 8, 2) != a.metodo ||
        kTamanhoLocal + inteiro_le(h, 26, 2) + inteiro_le(h, 28, 2) != a.dados - a.cabecalho) {
      return mudou();
    }
    // Without a data descriptor the header names the CRC and the compressed size too.
    if (!(bandeiras & 0x8) &&
        (inteiro_le(h, 14, 4) != a.crc32 ||
         (inteiro_le(h, 18, 4) != 0xffffffff && inteiro_le(h, 18, 4) != a.comprimido))) {
      // A compressed size of 0xffffffff is the zip64 mark that the real one is in the extra field,
      // so it is not compared.
      return mudou();
    }
    auto aberto = FileWriter::open(temporario, WriteMode::truncate);
    if (!aberto) {
      return recusar("Não foi possível criar " + utf8_of_path(temporario) + ": " + aberto.error());
    }
    arquivo.emplace(std::move(*aberto));
    inflador = std::make_unique<Inflador>(a.metodo == 8);
    digest.emplace();
    crc = 0;
    escritos = 0;
    // An entry without data gets no further bytes to trigger its end, so it is finished here,
    // straight after its header.
    return a.comprimido > 0 || terminar();
  }

  // The entry's data is all in: the file must be the recorded one before it takes its place.
  bool terminar() {
    const ArquivoInstalado& a = atual();
    if (!inflador->terminar([this](std::string_view s) { return escrever(s); })) {
      return falha ? false : mudou();
    }
    if (escritos != a.tamanho || crc != a.crc32 || hex_lower(digest->finish()) != a.sha256) {
      return mudou();
    }
    // Closed before the rename, so a late write failure shows while the old file still stands.
    auto fechado = arquivo->close();
    arquivo.reset();
    if (!fechado) {
      return recusar("Não foi possível gravar " + utf8_of_path(temporario) + ": " +
                     fechado.error());
    }
    const auto nao_deu = [&](std::string_view porque) {
      return recusar("Não foi possível consertar " + a.caminho + " (" + std::string(porque) +
                     "). Feche o jogo e o ArcaneMP e tente de novo.");
    };
    // The destination is touched only now, after the size and digest checks, so data that fails
    // them never displaces what is installed.
    const auto destino = abrir_caminho(reparo.cliente, a.caminho);
    if (!destino) return nao_deu(destino.error());
    if (const auto erro = rename_entry(temporario, *destino))
      return nao_deu(system_error_text(erro));
    inflador.reset();
    cabecalho.clear();
    ++proximo;
    return true;
  }

  // Cuts the piece at the entry's borders and treats each slice by its zone: gap, header or data.
  // With the header at 100, data at 140 and 60 compressed bytes, a 250-byte piece arriving at 100
  // yields slices of 40 and 60, and the other 150 go on to the next entries. Position, header and
  // inflater advance together, so a drop leaves them in agreement for the next attempt.
  bool dados(std::string_view pedaco) {
    while (!pedaco.empty() && proximo < trecho.arquivos.size()) {
      const ArquivoInstalado& a = atual();
      std::size_t n = 0;
      bool ok = true;
      if (posicao < a.cabecalho) {
        // Gap bytes between joined entries are dropped but still counted, as the total includes
        // them.
        n = static_cast<std::size_t>(std::min<std::uint64_t>(pedaco.size(), a.cabecalho - posicao));
      } else if (posicao < a.dados) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(pedaco.size(), a.dados - posicao));
        cabecalho.append(pedaco.substr(0, n));
      } else {
        n = static_cast<std::size_t>(
            std::min<std::uint64_t>(pedaco.size(), a.dados + a.comprimido - posicao));
        ok = inflador->alimentar(pedaco.substr(0, n),
                                 [this](std::string_view s) { return escrever(s); });
        if (!ok && !falha) mudou();
      }
      if (n == 0) return mudou();  // the record's entries overlap: no byte moves on
      posicao += n;
      feito += n;
      pedaco.remove_prefix(n);
      if (!ok) return false;
      // The length test makes sure the whole header was gathered, and the inflater test that the
      // entry starts only once.
      if (posicao == a.dados && a.cabecalho + cabecalho.size() == a.dados && !inflador) {
        if (!comecar()) return false;
      } else if (inflador && posicao == a.dados + a.comprimido && a.comprimido > 0) {
        if (!terminar()) return false;
      }
    }
    if (ritmo.vez()) emitir_instalacao(reparo.emit, "reparando", feito, total);
    // Bytes past the range are not the repair's: the answer is ended there.
    return pedaco.empty() && !reparo.cancel.stop_requested();
  }
};

Tentativa tentar(Recepcao& r) {
  const Reparo& reparo = r.reparo;
  // The end of an HTTP range is inclusive: posicao 3000 and fim 5000 give "bytes=3000-4999".
  const std::string range =
      "bytes=" + std::to_string(r.posicao) + "-" + std::to_string(r.trecho.fim - 1);
  const HttpRequest pedido =
      pedido_de_transferencia(reparo.pacote.url, reparo.user_agent, range, reparo.cancel);
  const HttpSink sink{
      .on_head = [&](const HttpHead& head) { return r.cabecalho_da_resposta(head); },
      .on_data = [&](std::string_view pedaco) { return r.dados(pedaco); },
  };
  const HttpStreamOutcome fim = reparo.agent.stream(pedido, sink);
  const std::optional<std::string> recusa = r.falha ? std::optional(r.falha->texto) : std::nullopt;
  if (auto parou = interrupcao(fim, recusa, reparo.cancel.stop_requested())) return *parou;
  if (r.proximo < r.trecho.arquivos.size()) {
    // A body that ended early without an error is a drop like any other.
    return Tentativa{
        std::unexpected(std::string(
            "A conexão caiu durante o reparo. Tente de novo: ele retoma de onde parou.")),
        true};
  }
  return {};
}

}  // namespace

std::vector<TrechoDoReparo> planejar_reparo(const RegistroDaInstalacao& registro,
                                            const std::vector<Problema>& problemas) {
  std::vector<std::size_t> indices;
  indices.reserve(problemas.size());
  for (const Problema& p : problemas) indices.push_back(p.indice);
  // Recepcao only moves forward, so a range's files must be in zip order. Sorting also brings
  // repeats of a file together for unique: indices 7, 2, 7 become 2, 7 when entry 2 lies first in
  // the zip.
  std::sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    return registro.arquivos[a].cabecalho < registro.arquivos[b].cabecalho;
  });
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::vector<TrechoDoReparo> trechos;
  for (const std::size_t i : indices) {
    const ArquivoInstalado& a = registro.arquivos[i];
    const std::uint64_t fim = a.dados + a.comprimido;
    // The first test keeps the unsigned subtraction from wrapping and gives an overlapping entry
    // its own range. Entries at 0 to 1000 and 1200 to 3000 leave a gap of 200; if kFolgaDeJuncao
    // allows it, one request covers 0 to 3000.
    if (!trechos.empty() && a.cabecalho >= trechos.back().fim &&
        a.cabecalho - trechos.back().fim <= kFolgaDeJuncao) {
      trechos.back().fim = fim;
      trechos.back().arquivos.push_back(i);
    } else {
      trechos.push_back({.inicio = a.cabecalho, .fim = fim, .arquivos = {i}});
    }
  }
  return trechos;
}

std::uint64_t bytes_do_reparo(const std::vector<TrechoDoReparo>& trechos) {
  std::uint64_t total = 0;
  // Counts joined gaps too, matching what dados adds to feito.
  for (const TrechoDoReparo& t : trechos) total += t.fim - t.inicio;
  return total;
}

std::string instalar_de_novo(std::string_view porque, std::uint64_t tamanho_do_zip) {
  return std::string(porque) + " Para consertar, instale o multiplayer de novo (" +
         megas(tamanho_do_zip) + " MB).";
}

std::string megas(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1048576;
  // Rounds to the nearest MiB, half upwards: 1572864 bytes give 2, one byte less gives 1, and
  // anything under half a MiB gives 0.
  return std::to_string((bytes + kMiB / 2) / kMiB);
}

std::expected<void, FalhaDoReparo> reparar(const Reparo& reparo,
                                           const RegistroDaInstalacao& registro,
                                           const std::vector<TrechoDoReparo>& trechos) {
  // Every entry's method is checked before the first request, so a file that Inflador cannot
  // unpack ends the repair with nothing fetched or replaced.
  for (const TrechoDoReparo& t : trechos) {
    for (const std::size_t i : t.arquivos) {
      const std::uint16_t metodo = registro.arquivos[i].metodo;
      if (metodo != 0 && metodo != 8) {
        return std::unexpected(FalhaDoReparo{
            instalar_de_novo("Um dos arquivos com problema não pode ser consertado sozinho.",
                             reparo.pacote.tamanho),
            true});
      }
    }
  }
  const auto pasta = criar_pasta_de_download(reparo.dados);
  if (!pasta) return std::unexpected(FalhaDoReparo{pasta.error()});
  const std::filesystem::path temporario = *pasta / "reparo.tmp";
  // A repair ended by a kill leaves its temporary file behind; it holds nothing worth keeping.
  (void)remove_tree(temporario);

  const std::uint64_t total = bytes_do_reparo(trechos);
  std::uint64_t feito = 0;
  Ritmo ritmo(reparo.clock);
  bool atendido = false;
  emitir_instalacao(reparo.emit, "reparando", 0, total);
  for (const TrechoDoReparo& trecho : trechos) {
    if (reparo.cancel.stop_requested()) {
      return std::unexpected(FalhaDoReparo{std::string(kCancelado)});
    }
    Recepcao recepcao{.reparo = reparo,
                      .registro = registro,
                      .trecho = trecho,
                      .temporario = temporario,
                      .feito = feito,
                      .total = total,
                      .ritmo = ritmo,
                      .atendido = atendido};
    auto feito_o_trecho = com_retomada(
        reparo.clock, reparo.cancel,
        // A new attempt asks from the byte the last one stopped at, and the file being written
        // goes on where it was.
        [&](bool) { return tentar(recepcao); },
        [&](std::chrono::seconds espera) {
          emitir_espera(reparo.emit, feito, total, espera, !atendido, "reparando");
        });
    if (!feito_o_trecho) {
      recepcao.arquivo.reset();
      (void)remove_tree(temporario);
      // The retry helper hands back only a text, so the reinstall flag is recovered by matching
      // that text with the receiver's own failure. An error from elsewhere, such as a dropped
      // connection, goes out without the flag.
      if (recepcao.falha && recepcao.falha->texto == feito_o_trecho.error()) {
        return std::unexpected(*recepcao.falha);
      }
      return std::unexpected(FalhaDoReparo{feito_o_trecho.error()});
    }
  }
  // Sent regardless of the pacing, since the last update may have been held back and the count
  // shown would stop short of the total.
  emitir_instalacao(reparo.emit, "reparando", total, total);
  return {};
}

}  // namespace morvala
