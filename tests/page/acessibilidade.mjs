// The page against the WCAG 2.1 A and AA rules, as axe-core checks them, and the text contrast
// axe cannot judge on its own.
//
// Axe leaves the contrast of text over the castle scene (gradients, the photograph) and inside the
// chamfered buttons (drawn with pseudo-elements) as "needs review". For those elements the
// contrast is measured on the rendered page instead: a screenshot with every text made
// transparent gives the pixels behind each line of text, and the text's colour (with its
// opacity) is set against each of them. Animations are held at their start for the picture.

import AxeBuilder from '@axe-core/playwright';
import { lerPng } from './png.mjs';

export const REGRAS_WCAG = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Rules that cannot hold on some elements because the look fixes their colours, each with the
// selectors where it is switched off and the reason (also in the README).
export const EXCECOES = [];

// Share of the pixels around a line's glyphs allowed under the ratio: the photograph's single
// bright specks and the anti-aliased edges of neighbouring shapes are not what it is read against.
const TOLERANCIA = 0.02;

function excecao(regra, alvo) {
  return EXCECOES.some((e) => e.regra === regra && e.seletores.includes(alvo));
}

function luminancia([r, g, b]) {
  const canal = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * canal(r) + 0.7152 * canal(g) + 0.0722 * canal(b);
}

function razao(a, b) {
  const [claro, escuro] = a > b ? [a, b] : [b, a];
  return (claro + 0.05) / (escuro + 0.05);
}

// In the page: every visible, enabled line of text under the given elements, with its colour,
// opacity, whether it is large text, and its boxes.
function linhasDeTexto(seletores) {
  const resultado = [];
  for (const seletor of seletores) {
    const raiz = document.querySelector(seletor);
    if (!raiz) continue;
    const andador = document.createTreeWalker(raiz, NodeFilter.SHOW_TEXT);
    for (let no = andador.nextNode(); no; no = andador.nextNode()) {
      const dono = no.parentElement;
      if (!no.textContent.trim() || dono.closest(':disabled, [aria-disabled="true"], [aria-hidden="true"]')) continue;
      const estilo = getComputedStyle(dono);
      if (estilo.visibility !== 'visible') continue;
      const intervalo = document.createRange();
      intervalo.selectNodeContents(no);
      const caixas = [...intervalo.getClientRects()]
        .filter((c) => c.width >= 1 && c.height >= 1)
        .map((c) => ({ x: c.x, y: c.y, largura: c.width, altura: c.height }));
      if (caixas.length === 0) continue;
      let opacidade = 1;
      for (let e = dono; e; e = e.parentElement) opacidade *= Number(getComputedStyle(e).opacity);
      const cor = estilo.color.match(/[\d.]+/g).map(Number);
      const tamanho = parseFloat(estilo.fontSize);
      const negrito = Number(estilo.fontWeight) >= 700;
      resultado.push({
        seletor,
        texto: no.textContent.trim().slice(0, 40),
        cor: cor.slice(0, 3),
        alfa: (cor[3] ?? 1) * opacidade,
        grande: tamanho >= 24 || (negrito && tamanho >= 18.66),
        caixas,
      });
    }
  }
  return resultado;
}

// In the page: makes every text transparent, or puts the styles back. Only through the style
// object: the page's policy refuses style attributes written as text.
function textoInvisivel(esconder) {
  const propriedades = {
    transition: 'none',
    color: 'transparent',
    '-webkit-text-fill-color': 'transparent',
  };
  if (esconder) {
    window.__estilosGuardados = [document.documentElement, ...document.querySelectorAll('*')].map((e) => {
      const antes = Object.keys(propriedades).map((p) => [p, e.style.getPropertyValue(p), e.style.getPropertyPriority(p)]);
      for (const [p, valor] of Object.entries(propriedades)) e.style.setProperty(p, valor, 'important');
      return [e, antes];
    });
    return;
  }
  for (const [e, antes] of window.__estilosGuardados) {
    for (const [p, valor, prioridade] of antes) {
      if (valor) e.style.setProperty(p, valor, prioridade);
      else e.style.removeProperty(p);
    }
  }
  delete window.__estilosGuardados;
}

// Pixels around the glyphs are what the text is read against: a glyph pixel is one that changes
// when the text is made transparent, and its background is what lies within RAIO of it.
const RAIO = 2;

async function contrasteMedido(pagina, seletores) {
  if (seletores.length === 0) return [];
  const linhas = await pagina.evaluate(linhasDeTexto, seletores);
  const quadro = () => pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const foto = async () => lerPng(await pagina.screenshot({ animations: 'disabled', caret: 'hide' }));
  await quadro();
  const comTexto = await foto();
  await pagina.evaluate(textoInvisivel, true);
  let fundo;
  try {
    await quadro();
    fundo = await foto();
  } finally {
    await pagina.evaluate(textoInvisivel, false);
  }

  const { largura, altura } = fundo;
  const pixel = (imagem, x, y) => {
    const i = (y * largura + x) * 4;
    return [imagem.rgba[i], imagem.rgba[i + 1], imagem.rgba[i + 2]];
  };
  const glifo = (x, y) => {
    const a = pixel(comTexto, x, y);
    const b = pixel(fundo, x, y);
    return Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) > 48;
  };

  const problemas = [];
  for (const linha of linhas) {
    const minima = linha.grande ? 3 : 4.5;
    const razoes = [];
    for (const caixa of linha.caixas) {
      const x0 = Math.max(0, Math.floor(caixa.x));
      const y0 = Math.max(0, Math.floor(caixa.y));
      const x1 = Math.min(largura, Math.ceil(caixa.x + caixa.largura));
      const y1 = Math.min(altura, Math.ceil(caixa.y + caixa.altura));
      const marcas = new Uint8Array((x1 - x0) * (y1 - y0));
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) marcas[(y - y0) * (x1 - x0) + x - x0] = glifo(x, y);
      for (let y = y0; y < y1; y++) {
        for (let x = x0; x < x1; x++) {
          if (marcas[(y - y0) * (x1 - x0) + x - x0]) continue;
          let perto = false;
          for (let dy = -RAIO; dy <= RAIO && !perto; dy++) {
            for (let dx = -RAIO; dx <= RAIO && !perto; dx++) {
              const xx = x + dx;
              const yy = y + dy;
              perto = xx >= x0 && xx < x1 && yy >= y0 && yy < y1 && marcas[(yy - y0) * (x1 - x0) + xx - x0] === 1;
            }
          }
          if (!perto) continue;
          const atras = pixel(fundo, x, y);
          const frente = linha.cor.map((c, k) => linha.alfa * c + (1 - linha.alfa) * atras[k]);
          razoes.push(razao(luminancia(frente), luminancia(atras)));
        }
      }
    }
    if (razoes.length === 0) continue;
    razoes.sort((a, b) => a - b);
    const pior = razoes[Math.floor(razoes.length * TOLERANCIA)];
    if (pior < minima && !excecao('color-contrast', linha.seletor)) {
      problemas.push(`contraste medido ${pior.toFixed(2)} < ${minima} em ${linha.seletor} ("${linha.texto}")`);
    }
  }
  return problemas;
}

// Runs axe with the WCAG 2.1 A and AA rules over the page as it is now, measures the contrast
// axe left for review, and returns every problem found as a line of text (none: an empty list).
export async function auditar(pagina) {
  // the page has no frames (its policy refuses them): axe runs in it directly, without the blank
  // page its frame mode opens to put the frames' results together
  const resultado = await new AxeBuilder({ page: pagina }).withTags(REGRAS_WCAG).setLegacyMode(true).analyze();
  const problemas = [];
  for (const violacao of resultado.violations) {
    for (const no of violacao.nodes) {
      const alvo = no.target.join(' ');
      if (excecao(violacao.id, alvo)) continue;
      problemas.push(`${violacao.id} em ${alvo}: ${no.failureSummary.replace(/\s+/g, ' ')}`);
    }
  }
  const revisar = resultado.incomplete.find((r) => r.id === 'color-contrast')?.nodes ?? [];
  problemas.push(...(await contrasteMedido(pagina, revisar.map((no) => no.target.join(' ')))));
  return problemas;
}
