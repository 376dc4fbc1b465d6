// The two tabs, "Início" and "Notícias": a click selects one; Right and Left move the selection
// with wrap-around, Home and End go to the first and the last, and the new tab takes the focus.

import { el } from './elementos.js';

const abas = [
  { aba: el.abaInicio, painel: el.painelInicio },
  { aba: el.abaNoticias, painel: el.painelNoticias },
];

let aoAbrirNoticias = () => {};

function escolherAba(indice, focar) {
  abas.forEach(({ aba, painel }, i) => {
    const escolhida = i === indice;
    aba.setAttribute('aria-selected', String(escolhida));
    aba.tabIndex = escolhida ? 0 : -1;
    painel.hidden = !escolhida;
  });
  if (focar) abas[indice].aba.focus();
  if (abas[indice].aba === el.abaNoticias) aoAbrirNoticias();
}

function indiceDe(evento) {
  return abas.findIndex(({ aba }) => aba === evento.currentTarget);
}

function teclaNasAbas(evento) {
  const atual = indiceDe(evento);
  let proxima;
  if (evento.key === 'ArrowRight') proxima = (atual + 1) % abas.length;
  else if (evento.key === 'ArrowLeft') proxima = (atual - 1 + abas.length) % abas.length;
  else if (evento.key === 'Home') proxima = 0;
  else if (evento.key === 'End') proxima = abas.length - 1;
  else return;
  evento.preventDefault();
  escolherAba(proxima, true);
}

// `aoAbrir` runs whenever the news tab is chosen.
export function ligarAbas(aoAbrir) {
  aoAbrirNoticias = aoAbrir;
  for (const { aba } of abas) {
    aba.addEventListener('click', (evento) => escolherAba(indiceDe(evento), false));
    aba.addEventListener('keydown', teclaNasAbas);
  }
}
