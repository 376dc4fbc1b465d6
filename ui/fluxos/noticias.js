// The news, loaded once at start-up: the list on the news tab and the first item as the
// highlight of the start tab.

import { definirUrlDestaque, urlDestaque } from '../estado.js';
import { desenharDestaque, desenharNoticias } from '../desenho/noticias.js';
import { dataCurta, textoCheio } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';

function abrirNoSite(url) {
  chamar('abrir_site', { url }).catch(() => {}); // an address outside the site is refused natively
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
