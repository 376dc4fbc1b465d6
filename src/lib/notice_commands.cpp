#include "lib/notice_commands.h"

#include "core/identity.h"

namespace morvala::comandos {

namespace {

struct Aviso {
  std::string_view motivo;
  std::string_view texto;
};

constexpr Aviso kAvisos[] = {
    {"vez", "Sua vez chegou! O jogo está abrindo."},
    {"fora", "Você não está mais na fila. Abra o launcher para entrar nela de novo."},
    {"sessao", "A sua sessão no launcher acabou. Abra o launcher para entrar de novo."},
};

}  // namespace

std::optional<std::string_view> texto_do_aviso(std::string_view motivo) {
  for (const Aviso& aviso : kAvisos) {
    if (aviso.motivo == motivo) return aviso.texto;
  }
  return std::nullopt;
}

Answer avisar(Context& ctx, const json& args) {
  const std::string motivo = args.at("motivo").get<std::string>();
  // The page names a reason, never the text: what the system shows is the launcher's own.
  const auto texto = texto_do_aviso(motivo);
  if (!texto) return std::unexpected(erro_launcher("Aviso desconhecido."));
  const std::optional<bool> focused =
      ctx.shell.window_focused ? ctx.shell.window_focused() : std::nullopt;
  // No window to call the player back to, or the player is looking at it.
  if (focused.value_or(true) || !ctx.shell.request_attention) return false;
  const auto shown = ctx.shell.request_attention(std::string(kProductName), std::string(*texto));
  ctx.log.note("aviso " + motivo +
               (shown ? std::string() : " notificacao_falhou=" + log_word(shown.error())));
  return true;
}

}  // namespace morvala::comandos
