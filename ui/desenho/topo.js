// The header and the footer: the server buttons, the status line, the Discord button, the
// account block and the version line.

import * as T from '../textos.js';
import { el } from './elementos.js';

export function escreverVersao(texto) {
  el.versao.textContent = texto;
}

// Shows the account block with the name, or hides it when there is none.
export function mostrarConta(nome) {
  el.conta.hidden = !nome;
  el.contaNome.textContent = nome ? T.nomeNaTela(nome) : '';
}

export function ligarTrocarConta(aoTrocar) {
  el.trocar.addEventListener('click', aoTrocar);
}

export function ligarDiscord(aoAbrir) {
  el.discord.addEventListener('click', aoAbrir);
}

// With the server buttons shown, the Discord button keeps only its icon and the status takes
// a row of its own.
function marcarCabecalho() {
  const comServidores = !el.servidores.hidden;
  el.discord.classList.toggle('discord--icone', comServidores);
  el.topo.classList.toggle('topo--servidores', comServidores);
}

// One small button per server ({ id, texto, dica, teste }), shown only when there are two or
// more; a click passes the server's id to `aoEscolher`.
export function desenharServidores(botoes, aoEscolher) {
  const elementos = botoes.map(({ id, texto, dica, teste }) => {
    const botao = document.createElement('button');
    botao.type = 'button';
    botao.className = 'tm-botao tm-botao--fantasma tm-botao--pequeno servidor';
    if (teste) botao.classList.add('servidor--teste');
    botao.textContent = texto;
    botao.title = dica;
    botao.dataset.id = id;
    botao.addEventListener('click', () => aoEscolher(botao.dataset.id));
    return botao;
  });
  el.servidores.replaceChildren(...elementos);
  el.servidores.hidden = elementos.length < 2;
  marcarCabecalho();
}

export function apagarServidores() {
  el.servidores.replaceChildren();
  el.servidores.hidden = true;
  marcarCabecalho();
}

// Enables or disables every server button and marks the current one as pressed.
export function travarServidores(livre, atual) {
  for (const botao of el.servidores.children) {
    botao.disabled = !livre;
    botao.setAttribute('aria-pressed', String(botao.dataset.id === atual));
  }
}

export function desenharStatus(online, texto, dica) {
  el.status.classList.toggle('online', online);
  el.status.classList.toggle('offline', !online);
  el.statusTexto.textContent = texto;
  el.status.title = dica;
}

// The status could not be read: the offline look; the tooltip keeps the last address.
export function desenharStatusIndisponivel() {
  el.status.classList.remove('online');
  el.status.classList.add('offline');
  el.statusTexto.textContent = T.STATUS_INDISPONIVEL;
}
