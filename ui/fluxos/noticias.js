// The news, loaded once at start-up: the list on the news tab and the first item as the
// highlight of the start tab.

import { definirUrlDestaque, urlDestaque } from '../estado.js';
import { desenharDestaque, desenharNoticias, desenharNovas } from '../desenho/noticias.js';
import { dataCurta, textoCheio } from '../formato.js';
import { lembrarNoticiasVistas, noticiasVistas } from '../lembranca.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { abrirNoNavegador } from './navegador.js';

// The keys of the news last loaded; the tab's badge counts those not seen yet.
let chavesCarregadas = [];

// What names a news item across starts: its address, else its date and title.
function chaveDaNoticia(item) {
  return textoCheio(item?.url) ? item.url : `${item?.data ?? ''}|${item?.titulo ?? ''}`;
}

// The news tab was opened: what it lists has been seen, now and at the next starts.
export function noticiasAbertas() {
  if (chavesCarregadas.length > 0) lembrarNoticiasVistas(chavesCarregadas);
  desenharNovas(0);
}

function abrirNoSite(url) {
  abrirNoNavegador('abrir_site', { url }, url);
}

export function abrirDestaque() {
  if (urlDestaque) abrirNoSite(urlDestaque);
}

function paraTela(item) {
  return {
    categoria: textoCheio(item?.categoria) ? item.categoria : T.CATEGORIA_PADRAO,
    data: dataCurta(item?.data),
    titulo: item?.titulo ?? '',
    resumo: item?.resumo ?? '',
    url: textoCheio(item?.url) ? item.url : null,
  };
}

export async function carregarNoticias() {
  let lista;
  try {
    lista = await chamar('noticias');
  } catch {
    lista = []; // no internet or no feed: the highlight keeps its texts about the community
  }
  if (!Array.isArray(lista)) lista = [];

  desenharNoticias(lista.map(paraTela), abrirNoSite);
  chavesCarregadas = lista.map(chaveDaNoticia);
  const vistas = new Set(noticiasVistas());
  desenharNovas(chavesCarregadas.filter((chave) => !vistas.has(chave)).length);

  const primeira = lista[0];
  if (!primeira) return;
  definirUrlDestaque(textoCheio(primeira.url) ? primeira.url : null);
  desenharDestaque(
    T.ultimaNoticia(dataCurta(primeira.data)),
    primeira.titulo ?? '',
    primeira.resumo ?? '',
    urlDestaque !== null,
  );
}
