/*
 * Installs, cancels, checks and repairs the client for the page. Install, check and repair each
 * put a fresh flag in `instalacao_atual`, hand its token to the work they start, and let a guard
 * empty the slot on return; cancelling raises whatever flag the slot holds. Check and repair share
 * `conferir_cliente`, which either refuses or returns the record, the problems and the ranges to
 * fetch. The check turns that into JSON, while the repair goes on to fetch the ranges.
 */
#include "lib/install_commands.h"

#include <memory>

#include "cliente/install.h"
#include "cliente/install_record.h"
#include "cliente/progress.h"
#include "cliente/repair.h"
#include "cliente/verify.h"
#include "core/text.h"
#include "jogo/cliente.h"
#include "jogo/loader.h"
#include "jogo/preparo.h"
#include "site/site_client.h"

namespace morvala::comandos {

namespace {

// Empties `instalacao_atual` when the run ends, however it ends.
struct FimDaInstalacao {
  LauncherState& state;
  ~FimDaInstalacao() { state.instalacao_atual.take(); }
};

// The install's events to the page, with each new phase (and a wait before a retry) noted in the
// support log.
Emit noting_phases(Context& ctx) {
  // Held by shared pointer because the lambda's call operator is const and could not assign a
  // captured string, and so that copies of the callback compare against the same last phase.
  auto last = std::make_shared<std::string>();
  return [&ctx, last, emit = ctx.emitter()](const std::string& event, const json& payload) {
    // The object test comes first because `value` throws on other JSON types. An event without
    // `fase` reads as an empty phase, which equals the initial `*last` and so logs nothing at the
    // start of a run.
    if (event == "instalacao" && payload.is_object()) {
      const std::string fase = payload.value("fase", "");
      if (payload.contains("nova_tentativa_em")) {
        ctx.log.note(
            "instalacao conexao_caiu feito=" +
            std::to_string(payload.value("feito", std::uint64_t{0})) +
            " nova_tentativa_em_s=" + std::to_string(payload.value("nova_tentativa_em", 0)));
      } else if (fase != *last) {
        // A retry wait leaves `*last` alone: for the events baixando, baixando, a wait, baixando,
        // the log gets one phase line and one conexao_caiu line.
        ctx.log.note("instalacao fase=" + log_word(fase) +
                     " feito=" + std::to_string(payload.value("feito", std::uint64_t{0})) +
                     " total=" + std::to_string(payload.value("total", std::uint64_t{0})));
        *last = fase;
      }
    }
    emit(event, payload);
  };
}

// Takes the install's slot with a new flag; false when a run holds it.
bool tomar_vez(Context& ctx, const CancelFlag& flag) {
  // The test and the fill sit in one `with` callback; a `get` followed by a `set` would leave a
  // gap in which two runs could both find the slot empty.
  return ctx.state.instalacao_atual.with([&](CancelFlag& atual) {
    if (atual) return false;
    atual = flag;
    return true;
  });
}

// Also the answer when a check or a repair holds the slot, since the three runs share it.
const CommandError kInstalando{0, "instalando", "O multiplayer já está sendo instalado."};

PacoteCliente pacote_configurado(const Context& ctx) {
  const AppConfig::Cliente& cliente = ctx.config.cliente;
  return {.url = cliente.download.url,
          .sha256 = cliente.download.sha256,
          .tamanho = cliente.download.tamanho,
          .raiz = cliente.download.raiz,
          .loader = cliente.loader};
}

// The installed client and its record, once the checks that refuse a run have passed.
struct Conferencia {
  std::filesystem::path cliente;
  RegistroDaInstalacao registro;
  // Its problems name files by index into `registro.arquivos`, so the result must stay with the
  // record it was made from.
  ResultadoDaVerificacao resultado;
  std::vector<TrechoDoReparo> trechos;
};

// Everything the check and the repair do before the repair's fetches; blocking.
std::expected<Conferencia, CommandError> conferir_cliente(Context& ctx, const Maquina& maquina,
                                                          const CancelFlag& flag,
                                                          std::string_view cancelado) {
  const AppConfig::Cliente& config = ctx.config.cliente;
  // The refusal needs a process list: with `processos` unset, or when it yields no list, the check
  // goes on.
  if (const auto processos = maquina.processos ? maquina.processos() : std::nullopt) {
    if (const auto nome = jogo::jogo_em_execucao(*processos, config.loader)) {
      return std::unexpected(CommandError{
          0, "jogo_aberto",
          "O jogo está aberto (" + *nome + "). Feche o jogo para conferir os arquivos."});
    }
  }
  const auto pasta = jogo::localizar_cliente(ambiente_do_jogo(ctx, maquina));
  if (!pasta) {
    return std::unexpected(CommandError{0, "sem_cliente", "Falta instalar o multiplayer."});
  }
  const std::string tamanho = megas(config.download.tamanho);
  const std::filesystem::path nosso = pasta_do_cliente(ctx.data_folder);
  // The comparison is on the path text and does not touch the disk: `dados/./client` equals
  // `dados/client`, but a link to the same folder does not.
  if (pasta->lexically_normal() != nosso.lexically_normal()) {
    ctx.log.note("verificacao sem_registro pasta=" + log_word(utf8_of_path(*pasta)));
    return std::unexpected(CommandError{
        0, "sem_registro",
        "O multiplayer em uso não foi instalado pelo launcher, então não há a lista dos arquivos "
        "dele para conferir. Para ter o multiplayer conferido, instale pelo launcher (" +
            tamanho + " MB)."});
  }
  auto registro = carregar_registro(ctx.data_folder);
  // A record made from another zip is refused like a missing one. The repair fetches from the
  // configured package, so ranges planned from a different zip's record would not fit it.
  if (!registro || registro->zip_sha256 != config.download.sha256) {
    ctx.log.note(std::string("verificacao sem_registro ") +
                 (registro ? "zip=" + registro->zip_sha256.substr(0, 12) : "nenhum"));
    return std::unexpected(CommandError{
        0, "sem_registro",
        "Esta instalação do multiplayer não tem a lista dos arquivos para conferir. Instale o "
        "multiplayer de novo (" +
            tamanho + " MB): depois disso, a verificação funciona."});
  }

  ctx.log.note("verificacao inicio arquivos=" + std::to_string(registro->arquivos.size()));
  auto resultado = verificar(Verificacao{.cliente = *pasta,
                                         .registro = *registro,
                                         .nao_julgar = {std::string(jogo::kConfiguracaoDoCliente)},
                                         .clock = ctx.clock,
                                         .emit = ctx.emitter(),
                                         .cancel = flag.token()});
  if (!resultado) {
    ctx.log.note("verificacao " + log_word(resultado.error()));
    // Cancelling arrives as an ordinary error whose text is `kCancelado`, so it is told apart by
    // comparison. The player's wording comes from the caller, because check and repair both pass
    // through here.
    if (resultado.error() == kCancelado) {
      return std::unexpected(CommandError{0, "cancelado", std::string(cancelado)});
    }
    return std::unexpected(erro_launcher(resultado.error()));
  }
  auto trechos = planejar_reparo(*registro, resultado->problemas);
  for (const Problema& p : resultado->problemas) {
    ctx.log.note("verificacao problema caminho=" + log_word(registro->arquivos[p.indice].caminho) +
                 " motivo=" + std::string(palavra_do_motivo(p.motivo)));
  }
  ctx.log.note("verificacao fim arquivos=" + std::to_string(resultado->arquivos) +
               " problemas=" + std::to_string(resultado->problemas.size()) +
               " baixar=" + std::to_string(bytes_do_reparo(trechos)));
  // The record and the ranges are moved out only here, after the log lines above have read them.
  return Conferencia{.cliente = *pasta,
                     .registro = std::move(*registro),
                     .resultado = std::move(*resultado),
                     .trechos = std::move(trechos)};
}

}  // namespace

// Blocks until the run ends. Success is JSON null, a cancel is "cancelado", and other failures
// carry the run's own text as the player's message.
Answer instalar_cliente(Context& ctx, const json&) {
  const CancelFlag flag = CancelFlag::make();
  if (!tomar_vez(ctx, flag)) return std::unexpected(kInstalando);
  // Declared after the slot is won: on a refused call, this guard would empty the slot of the run
  // that holds it.
  const FimDaInstalacao fim{ctx.state};

  // `troca` is a pointer into the launcher's state, not a copy, so code outside this run can look
  // at the same object while the folders are being swapped.
  const auto resultado = instalar(Instalacao{
      .dados = ctx.data_folder,
      .pacote = pacote_configurado(ctx),
      .agent = *ctx.agent,
      .clock = ctx.clock,
      .emit = noting_phases(ctx),
      .cancel = flag.token(),
      .user_agent = launcher_user_agent(),
      .renomear = ctx.renomear,
      .troca = &ctx.state.troca_de_pastas,
  });
  if (resultado) return nullptr;
  if (resultado.error() == kCancelado) {
    return std::unexpected(CommandError{0, "cancelado", "Download pausado."});
  }
  return std::unexpected(CommandError{0, "instalacao", resultado.error()});
}

// Does not wait for the run to stop: this answers null at once, and the stopped run answers its
// own caller with "cancelado". With an empty slot the raise has no effect.
Answer cancelar_instalacao(Context& ctx, const json&) {
  ctx.state.instalacao_atual.get().raise();
  return nullptr;
}

// Finding broken files is still a success: they are listed under `problemas`, and an error means
// the check was refused, cancelled or could not finish.
Answer verificar_cliente_em(Context& ctx, const Maquina& maquina) {
  const CancelFlag flag = CancelFlag::make();
  if (!tomar_vez(ctx, flag)) return std::unexpected(kInstalando);
  const FimDaInstalacao fim{ctx.state};
  const auto conferencia = conferir_cliente(ctx, maquina, flag, "Verificação cancelada.");
  if (!conferencia) return std::unexpected(conferencia.error());
  json problemas = json::array();
  for (const Problema& p : conferencia->resultado.problemas) {
    problemas.push_back({{"caminho", conferencia->registro.arquivos[p.indice].caminho},
                         {"motivo", palavra_do_motivo(p.motivo)}});
  }
  // `baixar` counts the bytes of the planned ranges in the zip, not the sizes of the broken files,
  // so the two can differ.
  return json{{"arquivos", conferencia->resultado.arquivos},
              {"problemas", std::move(problemas)},
              {"baixar", bytes_do_reparo(conferencia->trechos)}};
}

// Repeats the whole check instead of relying on an earlier answer, and keeps one slot and one flag
// from the check through the last fetch, so no other run can change the files in between.
Answer reparar_cliente_em(Context& ctx, const Maquina& maquina) {
  const CancelFlag flag = CancelFlag::make();
  if (!tomar_vez(ctx, flag)) return std::unexpected(kInstalando);
  const FimDaInstalacao fim{ctx.state};
  constexpr std::string_view kReparoCancelado = "Reparo cancelado.";
  const auto conferencia = conferir_cliente(ctx, maquina, flag, kReparoCancelado);
  if (!conferencia) return std::unexpected(conferencia.error());
  // Nothing to fetch, so the repair succeeds without contacting the host.
  if (conferencia->trechos.empty()) return nullptr;

  const std::uint64_t bytes = bytes_do_reparo(conferencia->trechos);
  ctx.log.note("reparo inicio trechos=" + std::to_string(conferencia->trechos.size()) +
               " bytes=" + std::to_string(bytes));
  const auto reparado = reparar(Reparo{.dados = ctx.data_folder,
                                       .cliente = conferencia->cliente,
                                       .pacote = pacote_configurado(ctx),
                                       .agent = *ctx.agent,
                                       .clock = ctx.clock,
                                       .emit = noting_phases(ctx),
                                       .cancel = flag.token(),
                                       .user_agent = launcher_user_agent()},
                                conferencia->registro, conferencia->trechos);
  if (reparado) {
    ctx.log.note("reparo fim baixados=" + std::to_string(bytes));
    return nullptr;
  }
  const FalhaDoReparo& falha = reparado.error();
  ctx.log.note("reparo falhou " + log_word(falha.texto));
  if (falha.texto == kCancelado) {
    return std::unexpected(CommandError{0, "cancelado", std::string(kReparoCancelado)});
  }
  // The code tells the page whether a new full install is the way out ("reinstalar") or the repair
  // itself failed ("reparo").
  return std::unexpected(CommandError{0, falha.reinstalar ? "reinstalar" : "reparo", falha.texto});
}

Answer verificar_cliente(Context& ctx, const json&) { return verificar_cliente_em(ctx, Maquina{}); }

Answer reparar_cliente(Context& ctx, const json&) { return reparar_cliente_em(ctx, Maquina{}); }

}  // namespace morvala::comandos
