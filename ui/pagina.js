// The launcher page. It only draws state and asks: every conversation with the site, the disk
// and the game happens on the native side, reached through window.morvala (ponte.js). The page
// loads these modules as one script, app.js, made from this entry by scripts/bundle-page.mjs.
//
// Modules: ponte.js (the bridge), estado.js (the page's state), textos.js (every text the player
// reads), formato.js (numbers, dates and errors written for the player), desenho/ (the only code
// that touches the document) and fluxos/ (start-up, account, situation, servers, queue, game,
// install, update, news, status, the crash dialog, the diagnostic for staff and the check and
// repair of the client's files). This entry
// wires the page's own controls and starts.

import { ligarAbas } from './desenho/abas.js';
import { animarCena } from './desenho/cena.js';
import { ligarDialogo } from './desenho/crash.js';
import { ligarFoco } from './desenho/foco.js';
import { ligarMenu } from './desenho/menu.js';
import { ligarDestaque } from './desenho/noticias.js';
import { abrirCrash, enviarCrash, fechamentoRecusado } from './fluxos/crash.js';
import { copiarDiagnostico } from './fluxos/diagnostico.js';
import { iniciar } from './fluxos/inicio.js';
import { abrirDestaque, noticiasAbertas } from './fluxos/noticias.js';
import { abrirVerificacao, ligarVerificacao } from './fluxos/verificacao.js';

ligarAbas(noticiasAbertas);
ligarFoco();
ligarDestaque(abrirDestaque);
ligarMenu(abrirCrash, copiarDiagnostico, abrirVerificacao);
ligarDialogo(enviarCrash, fechamentoRecusado);
ligarVerificacao();
iniciar();
animarCena();
