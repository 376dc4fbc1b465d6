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

// ---------------------------------------------------------------- focus

// Whether the focus can be seen (WCAG 2.4.7 and 1.4.11): an element is photographed focused and
// with nothing focused, and the pixels around it whose colour changed by a contrast of at least
// 3:1 between the two pictures are its focus indicator. The indicator must cover at least the
// area of a line ESPESSURA pixels thick around the element's box.
const ESPESSURA = 1;
// How far outside its box an element's indicator may reach (the outline's offset and width, the
// glow).
const MARGEM = 12;

// In the page: the focus's scope (an open modal dialog, an open menu holding the focus, else the
// page) and a path for each element of it the keyboard reaches, in Tab order (a menu's items: in
// the arrows' order).
function escopoDoFoco() {
  // a CSS path that finds the element again ('' for the body or nothing)
  const caminho = (e) => {
    const partes = [];
    for (let n = e; n && n !== document.body && n !== document.documentElement; n = n.parentElement) {
      if (n.id) {
        partes.unshift(`#${CSS.escape(n.id)}`);
        break;
      }
      partes.unshift(`${n.tagName.toLowerCase()}:nth-child(${[...n.parentElement.children].indexOf(n) + 1})`);
    }
    return partes.join(' > ');
  };
  const visivel = (e) => e.checkVisibility({ visibilityProperty: true }) && e.getClientRects().length > 0;
  const focaveis = 'button, input, textarea, select, a[href], [tabindex]';
  const dialogo = document.querySelector('dialog[open]');
  const menu = document.querySelector('[role="menu"]:not([hidden])');
  let escopo = 'pagina';
  let itens;
  if (dialogo) {
    escopo = 'dialogo';
    itens = [...dialogo.querySelectorAll(focaveis)];
    if (dialogo.tabIndex >= 0) itens.unshift(dialogo);
  } else if (menu && menu.contains(document.activeElement)) {
    escopo = 'menu';
    itens = [...menu.querySelectorAll('[role="menuitem"]')];
  } else {
    itens = [...document.querySelectorAll(focaveis)];
  }
  if (escopo !== 'menu') itens = itens.filter((e) => !e.disabled && e.tabIndex >= 0);
  return {
    escopo,
    caminhos: itens.filter(visivel).map(caminho),
    ativo: caminho(document.activeElement),
  };
}

const escopo = (pagina) => pagina.evaluate(escopoDoFoco);
const focado = async (pagina) => (await escopo(pagina)).ativo;

// In the page: the element's box, and whether it has the focus and shows it as :focus-visible.
function estadoDoFoco(caminho) {
  const e = document.querySelector(caminho);
  const caixa = e.getBoundingClientRect();
  return {
    focado: document.activeElement === e,
    visivel: e.matches(':focus-visible'),
    caixa: { x: caixa.x, y: caixa.y, largura: caixa.width, altura: caixa.height },
  };
}

async function foto(pagina, recorte) {
  await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return lerPng(await pagina.screenshot({ animations: 'disabled', caret: 'hide', clip: recorte }));
}

// Pixels whose colour changed by at least 3:1 between two pictures of the same size.
function areaQueMudou(antes, depois) {
  let area = 0;
  for (let i = 0; i < antes.rgba.length; i += 4) {
    const a = luminancia([antes.rgba[i], antes.rgba[i + 1], antes.rgba[i + 2]]);
    const b = luminancia([depois.rgba[i], depois.rgba[i + 1], depois.rgba[i + 2]]);
    if (razao(a, b) >= 3) area++;
  }
  return area;
}

// Measures the focus indicator of the element that has the focus now, as it is drawn now, and
// leaves the focus on nothing. Answers a problem in words, or null.
export async function indicadorDoFoco(pagina) {
  const caminho = await focado(pagina);
  if (!caminho) return 'nada tem o foco';
  const { caixa } = await pagina.evaluate(estadoDoFoco, caminho);
  const janela = pagina.viewportSize();
  const x0 = Math.max(0, Math.floor(caixa.x - MARGEM));
  const y0 = Math.max(0, Math.floor(caixa.y - MARGEM));
  const x1 = Math.min(janela.width, Math.ceil(caixa.x + caixa.largura + MARGEM));
  const y1 = Math.min(janela.height, Math.ceil(caixa.y + caixa.altura + MARGEM));
  if (x1 <= x0 || y1 <= y0) return `${caminho} fora da janela`;
  const recorte = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  const comFoco = await foto(pagina, recorte);
  await pagina.evaluate(() => document.activeElement?.blur());
  const semFoco = await foto(pagina, recorte);
  const area = areaQueMudou(semFoco, comFoco);
  const largura = Math.min(caixa.largura, janela.width);
  const altura = Math.min(caixa.altura, janela.height);
  const minima = Math.round(2 * ESPESSURA * (largura + altura) - 4 * ESPESSURA * ESPESSURA);
  if (area >= minima) return null;
  return `foco pouco visível em ${caminho}: ${area} px mudam 3:1, mínimo ${minima}`;
}

// In the page: the focus on the element as the keyboard leaves it.
function focarComTeclado(caminho) {
  document.activeElement?.blur();
  document.querySelector(caminho).focus({ focusVisible: true });
}

// Every element the keyboard reaches on the screen as it is now, focused in turn as the keyboard
// would: each shows its focus as :focus-visible and as an indicator (above). Tab from the last of
// them reaches the first again, and Shift+Tab from the first the last, without a stop on nothing.
// The focus is left where it was. Answers the problems found, as lines of text.
export async function focoVisivel(pagina) {
  const { escopo: onde, caminhos, ativo } = await escopo(pagina);
  const problemas = [];
  const janela = pagina.viewportSize();
  // the pointer rests away from the controls, as when only the keyboard is used
  await pagina.mouse.move(janela.width - 1, janela.height - 1);
  for (const caminho of caminhos) {
    await pagina.evaluate(focarComTeclado, caminho);
    const { focado: tem, visivel } = await pagina.evaluate(estadoDoFoco, caminho);
    if (!tem) {
      problemas.push(`o foco não chega a ${caminho}`);
      continue;
    }
    if (!visivel) problemas.push(`${caminho} focado sem :focus-visible`);
    const problema = await indicadorDoFoco(pagina);
    if (problema) problemas.push(problema);
  }

  if (onde !== 'menu' && caminhos.length > 0) {
    const primeiro = caminhos[0];
    const ultimo = caminhos.at(-1);
    await pagina.evaluate(focarComTeclado, ultimo);
    await pagina.keyboard.press('Tab');
    const depois = await focado(pagina);
    if (depois !== primeiro) problemas.push(`Tab depois de ${ultimo} vai a "${depois}", não a ${primeiro}`);
    await pagina.evaluate(focarComTeclado, primeiro);
    await pagina.keyboard.press('Shift+Tab');
    const antes = await focado(pagina);
    if (antes !== ultimo) problemas.push(`Shift+Tab antes de ${primeiro} vai a "${antes}", não a ${ultimo}`);
  }
  if (ativo) await pagina.evaluate(focarComTeclado, ativo);
  else await pagina.evaluate(() => document.activeElement?.blur());
  return problemas;
}
