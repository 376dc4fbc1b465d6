// The news tab (list, empty text, the badge of news not seen yet) and the highlight on the start
// tab.

import * as T from '../textos.js';
import { el } from './elementos.js';

// One news item ({ categoria, data, titulo, resumo, url }) as a button; without an address the
// button is disabled.
function itemDeNoticia(item, aoAbrir) {
  const botao = document.createElement('button');
  botao.type = 'button';
  botao.className = 'noticia';

  const meta = document.createElement('span');
  meta.className = 'noticia__meta';
  const categoria = document.createElement('strong');
  categoria.textContent = item.categoria;
  meta.append(categoria, T.metaDaNoticia(item.data));

  const titulo = document.createElement('h3');
  titulo.className = 'noticia__titulo';
  titulo.textContent = item.titulo;

  const resumo = document.createElement('p');
  resumo.className = 'noticia__resumo';
  resumo.textContent = item.resumo;

  botao.append(meta, titulo, resumo);
  if (item.url) botao.addEventListener('click', () => aoAbrir(item.url));
  else botao.disabled = true;

  const entrada = document.createElement('li');
  entrada.append(botao);
  return entrada;
}

export function desenharNoticias(itens, aoAbrir) {
  el.noticias.replaceChildren(...itens.map((item) => itemDeNoticia(item, aoAbrir)));
  el.noticiasVazio.hidden = itens.length > 0;
}

// The tab's badge: how many news the player has not seen yet, hidden when none.
export function desenharNovas(novas) {
  el.noticiasTotal.hidden = novas === 0;
  el.noticiasTotal.textContent = novas > 0 ? String(novas) : '';
}

export function desenharDestaque(rotulo, titulo, texto, comLink) {
  el.destaqueRotulo.textContent = rotulo;
  el.destaqueTitulo.textContent = titulo;
  el.destaqueTexto.textContent = texto;
  el.destaqueLink.hidden = !comLink;
}

export function ligarDestaque(aoAbrir) {
  el.destaqueLink.addEventListener('click', aoAbrir);
}
