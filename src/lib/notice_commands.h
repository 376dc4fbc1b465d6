#pragma once
// `avisar`: draws a player whose launcher sits in the background back to it.
#include <string_view>

#include "lib/context.h"

namespace morvala::comandos {

// The notification's text for each reason the page gives: "vez" (the slot came and the game is
// opening by itself), "fora" (the line dropped the player), "sessao" (the sign-in ended).
// Nothing for any other word.
std::optional<std::string_view> texto_do_aviso(std::string_view motivo);

// With `motivo` one of those: when the window does not have the focus (behind another window,
// minimised or hidden), the shell flashes its taskbar button until it is focused and shows a
// system notification with the launcher's name and the reason's text, and the support log notes
// it. Nothing while the window has the focus. Answers whether the player was called.
Answer avisar(Context& ctx, const json& args);

}  // namespace morvala::comandos
