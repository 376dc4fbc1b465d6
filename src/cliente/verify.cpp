#include "cliente/verify.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cliente/progress.h"
#include "core/text.h"
#include "platform/digest.h"
#include "platform/file_stream.h"
#include "platform/folders.h"

namespace morvala {

namespace {

constexpr std::size_t kLeitura = 1024 * 1024;
constexpr unsigned kMaisLinhas = 4;

void emitir_verificacao(const Emit& emit, std::uint64_t feito, std::uint64_t total) {
  if (!emit) return;
  emit("verificacao", json{{"feito", feito}, {"total", total}});
}

// Where a recorded path lies under `cliente`, and the kind of entry there: nothing when it or a
// folder on its way is missing or a folder on its way is not a plain folder.
struct NoCliente {
  std::filesystem::path caminho;
  std::optional<EntryKind> tipo;
};

NoCliente no_cliente(const std::filesystem::path& cliente, std::string_view caminho) {
  NoCliente no{.caminho = cliente, .tipo = std::nullopt};
  const auto nomes = nomes_do_caminho(caminho);
  for (std::size_t i = 0; i + 1 < nomes.size(); ++i) {
    no.caminho /= path_from_utf8(nomes[i]);
    if (entry_kind(no.caminho) != EntryKind::folder) return no;
  }
  no.caminho /= path_from_utf8(nomes.back());
  no.tipo = entry_kind(no.caminho);
  return no;
}

struct Conferir {
  std::size_t indice;
  std::filesystem::path caminho;
  std::uint64_t tamanho;
};

// The progress shared by the hashing threads: each piece read is counted, and whichever thread
// finds 200 ms passed sends the event.
struct Andamento {
  const Emit& emit;
  std::uint64_t total;
  std::atomic<std::uint64_t> feito{0};
  std::mutex vez;  // guards ritmo
  Ritmo ritmo;

  void somar(std::uint64_t n) {
    const std::uint64_t agora = feito += n;
    std::unique_lock lock(vez, std::try_to_lock);
    if (lock.owns_lock() && ritmo.vez()) emitir_verificacao(emit, agora, total);
  }
};

// Whether the file holds exactly the recorded bytes; nothing when cancelled.
std::optional<bool> confere(const Conferir& item, const std::string& esperado,
                            std::stop_token cancel, Andamento& andamento, char* buffer) {
  auto leitor = FileReader::open(item.caminho);
  if (!leitor) return false;
  Sha256 digest;
  std::uint64_t lidos = 0;
  for (;;) {
    if (cancel.stop_requested()) return std::nullopt;
    const auto lido = leitor->read(std::span(buffer, kLeitura));
    if (!lido) return false;
    if (*lido == 0) break;
    digest.update(std::string_view(buffer, *lido));
    lidos += *lido;
    andamento.somar(*lido);
  }
  return lidos == item.tamanho && hex_lower(digest.finish()) == esperado;
}

}  // namespace

std::string_view palavra_do_motivo(Motivo motivo) {
  switch (motivo) {
    case Motivo::faltando:
      return "faltando";
    case Motivo::tamanho:
      return "tamanho";
    case Motivo::diferente:
      return "diferente";
  }
  return "diferente";
}

std::expected<ResultadoDaVerificacao, std::string> verificar(const Verificacao& v) {
  const std::vector<ArquivoInstalado>& arquivos = v.registro.arquivos;
  ResultadoDaVerificacao resultado;
  std::vector<Conferir> conferir;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < arquivos.size(); ++i) {
    const ArquivoInstalado& arquivo = arquivos[i];
    if (std::find(v.nao_julgar.begin(), v.nao_julgar.end(), arquivo.caminho) !=
        v.nao_julgar.end()) {
      continue;
    }
    ++resultado.arquivos;
    NoCliente no = no_cliente(v.cliente, arquivo.caminho);
    if (!no.tipo) {
      resultado.problemas.push_back({i, Motivo::faltando});
      continue;
    }
    if (*no.tipo != EntryKind::file) {
      resultado.problemas.push_back({i, Motivo::diferente});
      continue;
    }
    // Through the platform's folders: a path in the client can pass 260 characters.
    const auto tamanho = file_size_of(no.caminho);
    if (!tamanho) {
      resultado.problemas.push_back({i, Motivo::diferente});
    } else if (*tamanho != arquivo.tamanho) {
      resultado.problemas.push_back({i, Motivo::tamanho});
    } else {
      conferir.push_back({i, std::move(no.caminho), arquivo.tamanho});
      total += arquivo.tamanho;
    }
  }
  // The largest first, so that no thread is left with a large file while the others are done.
  std::stable_sort(conferir.begin(), conferir.end(),
                   [](const Conferir& a, const Conferir& b) { return a.tamanho > b.tamanho; });

  Andamento andamento{.emit = v.emit, .total = total, .ritmo = Ritmo(v.clock)};
  emitir_verificacao(v.emit, 0, total);
  std::vector<char> diferentes(conferir.size(), 0);
  std::atomic<std::size_t> proximo{0};
  std::atomic<bool> cancelado{false};
  const auto trabalhar = [&] {
    const auto buffer = std::make_unique<char[]>(kLeitura);
    for (;;) {
      const std::size_t at = proximo++;
      if (at >= conferir.size()) return;
      const Conferir& item = conferir[at];
      const auto certo =
          confere(item, arquivos[item.indice].sha256, v.cancel, andamento, buffer.get());
      if (!certo) {
        cancelado = true;
        proximo = conferir.size();
        return;
      }
      diferentes[at] = *certo ? 0 : 1;
    }
  };
  unsigned linhas = v.linhas;
  if (linhas == 0) linhas = std::clamp(std::thread::hardware_concurrency(), 1u, kMaisLinhas);
  {
    std::vector<std::jthread> ajudantes;
    for (unsigned i = 1; i < linhas && i < conferir.size(); ++i) {
      try {
        ajudantes.emplace_back(trabalhar);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one still does the work
      }
    }
    trabalhar();
  }
  if (cancelado || v.cancel.stop_requested()) return std::unexpected(std::string(kCancelado));
  for (std::size_t at = 0; at < conferir.size(); ++at) {
    if (diferentes[at]) resultado.problemas.push_back({conferir[at].indice, Motivo::diferente});
  }
  emitir_verificacao(v.emit, total, total);
  std::sort(resultado.problemas.begin(), resultado.problemas.end(),
            [&](const Problema& a, const Problema& b) {
              return arquivos[a.indice].caminho < arquivos[b.indice].caminho;
            });
  return resultado;
}

}  // namespace morvala
