#!/usr/bin/env node
// Draws the page's pictures and writes them into ui/: the night castle scene behind the page,
// the veil over it, the three logos, the report (insect) icon and the design system's close and
// Discord icons.
// The pictures are drawn as SVG and rasterised by headless Chromium through playwright-core
// (installed for the page tests), with the embedded Cinzel font for the logo lettering.
// Everything is deterministic (seeded), so running the script again gives the same files.
//
// Run after `npm ci` in tests/page and scripts/fetch-fonts.mjs:  node scripts/make-images.mjs

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const raiz = join(dirname(fileURLToPath(import.meta.url)), '..');
const requerer = createRequire(join(raiz, 'tests', 'page', 'package.json'));
const { chromium } = requerer('playwright-core');
const ui = join(raiz, 'ui');

// Small deterministic generator (mulberry32), so the stars and windows never move between runs.
function sementeira(semente) {
  let a = semente >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const r1 = (n) => Math.round(n * 10) / 10;

// ---------------------------------------------------------------- the castle scene

function cenaSvg() {
  const L = 1376;
  const A = 768;
  const acaso = sementeira(1376768);
  const partes = [];

  partes.push(`<defs>
    <linearGradient id="ceu" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#03050b"/>
      <stop offset="0.45" stop-color="#0a1226"/>
      <stop offset="0.72" stop-color="#1a2444"/>
      <stop offset="0.82" stop-color="#2a2a40"/>
    </linearGradient>
    <radialGradient id="lua-brilho" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="#f6eccd" stop-opacity="0.55"/>
      <stop offset="0.25" stop-color="#c9c3b0" stop-opacity="0.16"/>
      <stop offset="1" stop-color="#8090b0" stop-opacity="0"/>
    </radialGradient>
    <radialGradient id="lua" cx="0.42" cy="0.4" r="0.62">
      <stop offset="0" stop-color="#fffaf0"/>
      <stop offset="0.7" stop-color="#efe4c6"/>
      <stop offset="1" stop-color="#cfc2a0"/>
    </radialGradient>
    <radialGradient id="calor" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0" stop-color="#d49a4a" stop-opacity="0.32"/>
      <stop offset="1" stop-color="#d49a4a" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="lago" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#141c33"/>
      <stop offset="1" stop-color="#04060b"/>
    </linearGradient>
    <filter id="nevoa" x="-20%" y="-50%" width="140%" height="200%"><feGaussianBlur stdDeviation="22"/></filter>
    <filter id="brilho" x="-200%" y="-200%" width="500%" height="500%"><feGaussianBlur stdDeviation="3.2"/></filter>
    <filter id="suave"><feGaussianBlur stdDeviation="1.2"/></filter>
    <filter id="reflexo" x="-50%" y="-10%" width="200%" height="120%"><feGaussianBlur stdDeviation="2.5 7"/></filter>
  </defs>`);

  partes.push(`<rect width="${L}" height="${A}" fill="url(#ceu)"/>`);

  // Stars, denser and brighter high in the sky.
  for (let i = 0; i < 320; i++) {
    const x = acaso() * L;
    const y = Math.pow(acaso(), 1.6) * A * 0.66;
    const raio = acaso() < 0.06 ? 1.5 : 0.4 + acaso() * 0.8;
    const opacidade = (0.25 + acaso() * 0.75) * (1 - y / (A * 0.8));
    partes.push(`<circle cx="${r1(x)}" cy="${r1(y)}" r="${r1(raio)}" fill="#f4ecd8" opacity="${r1(opacidade * 10) / 10}"/>`);
  }

  // Moon with a wide soft halo, upper right.
  partes.push(`<circle cx="1040" cy="225" r="260" fill="url(#lua-brilho)"/>`);
  partes.push(`<circle cx="1040" cy="225" r="44" fill="url(#lua)"/>`);
  partes.push(`<circle cx="1025" cy="215" r="9" fill="#d8cba8" opacity="0.35"/>
    <circle cx="1055" cy="243" r="6" fill="#d8cba8" opacity="0.3"/>
    <circle cx="1048" cy="207" r="4" fill="#d8cba8" opacity="0.3"/>`);

  // Thin clouds drifting across the moon.
  partes.push(`<g filter="url(#nevoa)" opacity="0.5">
    <ellipse cx="980" cy="210" rx="260" ry="18" fill="#55607e"/>
    <ellipse cx="1230" cy="120" rx="180" ry="14" fill="#4a5574"/>
    <ellipse cx="420" cy="170" rx="320" ry="22" fill="#26304c"/>
  </g>`);

  // Far mountains, two ridges.
  const serra = (base, amplitude, passo, cor, semente) => {
    const s = sementeira(semente);
    let d = `M0 ${A}L0 ${base}`;
    for (let x = 0; x <= L + passo; x += passo) {
      d += `L${x} ${r1(base - s() * amplitude)}`;
    }
    return `<path d="${d}L${L} ${A}Z" fill="${cor}"/>`;
  };
  partes.push(serra(500, 90, 46, '#121a30', 7));
  partes.push(serra(545, 60, 30, '#0d1324', 11));

  // Warm glow of the castle lights on the air.
  partes.push(`<ellipse cx="1000" cy="430" rx="330" ry="170" fill="url(#calor)"/>`);

  // The castle: towers, halls and walls on a rocky hill, right of centre.
  const silhueta = '#06080f';
  const solo = 585;
  const torres = [
    { x: 742, w: 30, topo: 404, telhado: 46 },
    { x: 790, w: 22, topo: 440, telhado: 34 },
    { x: 826, w: 46, topo: 352, telhado: 70 },
    { x: 890, w: 28, topo: 392, telhado: 48 },
    { x: 934, w: 62, topo: 300, telhado: 96 },
    { x: 1012, w: 34, topo: 356, telhado: 60 },
    { x: 1060, w: 52, topo: 330, telhado: 82 },
    { x: 1126, w: 26, topo: 410, telhado: 42 },
    { x: 1166, w: 40, topo: 380, telhado: 58 },
    { x: 1222, w: 24, topo: 436, telhado: 36 },
  ];
  const corpo = [];
  // Rocky hill under the castle.
  corpo.push(`M650 ${A}L680 ${solo + 40}L720 ${solo + 8}L760 ${solo - 4}L1250 ${solo - 6}L1300 ${solo + 14}L1350 ${solo + 50}L${L} ${solo + 70}L${L} ${A}Z`);
  // Halls between the towers, with battlements.
  const salao = (x0, x1, topo) => {
    let d = `M${x0} ${solo}L${x0} ${topo}`;
    for (let x = x0; x < x1; x += 10) d += `L${x} ${topo - 6}L${Math.min(x + 5, x1)} ${topo - 6}L${Math.min(x + 5, x1)} ${topo}L${Math.min(x + 10, x1)} ${topo}`;
    return `${d}L${x1} ${solo}Z`;
  };
  corpo.push(salao(760, 1240, 470));
  corpo.push(salao(870, 1150, 430));
  // Great hall roof.
  corpo.push(`M960 432L1040 372L1120 432Z`);
  for (const t of torres) {
    corpo.push(`M${t.x} ${solo}L${t.x} ${t.topo}L${t.x + t.w} ${t.topo}L${t.x + t.w} ${solo}Z`);
    corpo.push(`M${t.x - 4} ${t.topo + 2}L${t.x + t.w / 2} ${t.topo - t.telhado}L${t.x + t.w + 4} ${t.topo + 2}Z`);
    // Spire tip.
    corpo.push(`M${t.x + t.w / 2 - 0.8} ${t.topo - t.telhado}L${t.x + t.w / 2} ${t.topo - t.telhado - 12}L${t.x + t.w / 2 + 0.8} ${t.topo - t.telhado}Z`);
  }
  partes.push(`<path d="${corpo.join('')}" fill="${silhueta}"/>`);

  // Lit windows: a glow layer under crisp panes.
  const janelas = [];
  for (const t of torres) {
    for (let y = t.topo + 14; y < solo - 20; y += 22) {
      for (let x = t.x + 6; x + 4 <= t.x + t.w - 5; x += 11) {
        if (acaso() < 0.38) janelas.push({ x, y, w: 4, h: 8 });
      }
    }
  }
  for (let y = 448; y < solo - 20; y += 20) {
    for (let x = 768; x < 1236; x += 14) {
      if (acaso() < 0.16) janelas.push({ x, y, w: 4, h: 7 });
    }
  }
  // Tall windows of the great hall.
  for (let x = 978; x < 1110; x += 18) janelas.push({ x, y: 444, w: 6, h: 20 });
  const vidros = janelas.map((j) => `<rect x="${j.x}" y="${j.y}" width="${j.w}" height="${j.h}" rx="1"/>`).join('');
  partes.push(`<g fill="#ffb347" filter="url(#brilho)" opacity="0.95">${vidros}</g>`);
  partes.push(`<g fill="#ffd98a">${vidros}</g>`);

  // Lake: the lower band, with the castle lights reflected as soft streaks.
  partes.push(`<rect x="0" y="${solo + 18}" width="${L}" height="${A - solo - 18}" fill="url(#lago)"/>`);
  const reflexos = janelas
    .filter(() => acaso() < 0.45)
    .map((j) => `<rect x="${j.x}" y="${2 * (solo + 18) - j.y - 30}" width="${j.w + 1}" height="${18 + acaso() * 26}"/>`)
    .join('');
  partes.push(`<g fill="#e0a04e" opacity="0.35" filter="url(#reflexo)">${reflexos}</g>`);
  partes.push(`<ellipse cx="1040" cy="700" rx="40" ry="120" fill="#e8dfc4" opacity="0.08" filter="url(#nevoa)"/>`);
  for (let i = 0; i < 70; i++) {
    const x = 600 + acaso() * 760;
    const y = solo + 30 + acaso() * 140;
    partes.push(`<rect x="${r1(x)}" y="${r1(y)}" width="${r1(10 + acaso() * 40)}" height="1" fill="#9aa6c8" opacity="${r1(0.05 + acaso() * 0.12)}"/>`);
  }

  // Mist over the water.
  partes.push(`<g filter="url(#nevoa)" opacity="0.45">
    <ellipse cx="900" cy="600" rx="420" ry="26" fill="#6c7898"/>
    <ellipse cx="300" cy="640" rx="360" ry="30" fill="#3c4662"/>
  </g>`);

  // Dark pines on the left shore.
  const pinheiros = [];
  const sp = sementeira(99);
  for (let x = -20; x < 560; x += 18 + sp() * 22) {
    const altura = 90 + sp() * 150 + (560 - x) * 0.25;
    const base = A - 60 + sp() * 30 - (x > 380 ? (x - 380) * -0.2 : 0);
    const largura = altura * 0.3;
    let d = `M${r1(x)} ${r1(base - altura)}`;
    const camadas = 6;
    for (let c = 1; c <= camadas; c++) {
      const y = base - altura + (altura * c) / camadas;
      const meia = (largura * c) / camadas;
      d += `L${r1(x + meia)} ${r1(y)}L${r1(x + meia * 0.45)} ${r1(y - 4)}`;
    }
    for (let c = camadas; c >= 1; c--) {
      const y = base - altura + (altura * c) / camadas;
      const meia = (largura * c) / camadas;
      d += `L${r1(x - meia * 0.45)} ${r1(y - 4)}L${r1(x - meia)} ${r1(y)}`;
    }
    pinheiros.push(`${d}Z`);
  }
  partes.push(`<path d="${pinheiros.join('')}" fill="#030509"/>`);
  partes.push(`<path d="M0 ${A}L0 ${A - 70}Q200 ${A - 95} 420 ${A - 60}Q520 ${A - 45} 640 ${A - 30}L640 ${A}Z" fill="#020307"/>`);

  return `<svg xmlns="http://www.w3.org/2000/svg" width="${L}" height="${A}" viewBox="0 0 ${L} ${A}">${partes.join('\n')}</svg>`;
}

// ---------------------------------------------------------------- the veil over the scene

// Three gradients of the page's night colour: the left side under the text, the bottom under the
// actions, the top edge under the header; the upper right stays clear. The page stretches this
// small picture over the window (style.css, .cena__veu): where the engine paints in software, one
// stretched picture costs about a third of what three many-stop gradients cost each time the
// sparks or the photograph are redrawn, and ramps this smooth look the same stretched.
const VEU_LARGURA = 240;
const VEU_ALTURA = 150;

function veuSvg() {
  const degrade = (id, [x1, y1, x2, y2], paradas) =>
    `<linearGradient id="${id}" x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}">${paradas
      .map(([onde, opacidade]) => `<stop offset="${onde}" stop-color="#070a10" stop-opacity="${opacidade}"/>`)
      .join('')}</linearGradient>`;
  // Drawn from the bottom up: the left side's gradient lies over the other two.
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${VEU_LARGURA}" height="${VEU_ALTURA}">
    <defs>
      ${degrade('esquerda', [0, 0, 1, 0], [[0, 0.94], [0.28, 0.78], [0.55, 0.28], [0.72, 0]])}
      ${degrade('baixo', [0, 1, 0, 0], [[0, 0.94], [0.28, 0.7], [0.45, 0.25], [0.6, 0]])}
      ${degrade('topo', [0, 0, 0, 1], [[0, 0.75], [0.18, 0]])}
    </defs>
    <rect width="100%" height="100%" fill="url(#topo)"/>
    <rect width="100%" height="100%" fill="url(#baixo)"/>
    <rect width="100%" height="100%" fill="url(#esquerda)"/>
  </svg>`;
}

// ---------------------------------------------------------------- the logos

// The crest: a pointed shield with a crescent and a star above a stylised M.
function brasao(cx, cy, escala) {
  const s = escala;
  const p = (x, y) => `${r1(cx + x * s)} ${r1(cy + y * s)}`;
  return `<g>
    <path d="M${p(0, -58)}L${p(44, -40)}L${p(44, 8)}Q${p(44, 40)} ${p(0, 60)}Q${p(-44, 40)} ${p(-44, 8)}L${p(-44, -40)}Z"
      fill="url(#ouro-escuro)" stroke="url(#ouro)" stroke-width="${r1(3.2 * s)}" stroke-linejoin="round"/>
    <path d="M${p(0, -48)}L${p(35, -34)}L${p(35, 7)}Q${p(35, 32)} ${p(0, 49)}Q${p(-35, 32)} ${p(-35, 7)}L${p(-35, -34)}Z"
      fill="none" stroke="url(#ouro)" stroke-width="${r1(1.1 * s)}" opacity="0.7"/>
    <path d="M${p(-22, 26)}L${p(-22, -10)}L${p(0, 14)}L${p(22, -10)}L${p(22, 26)}"
      fill="none" stroke="url(#ouro)" stroke-width="${r1(5 * s)}" stroke-linejoin="miter" stroke-linecap="square"/>
    <path d="M${p(-6, -34)}A${r1(13 * s)} ${r1(13 * s)} 0 1 0 ${p(8, -17)}A${r1(10 * s)} ${r1(10 * s)} 0 1 1 ${p(-6, -34)}Z" fill="url(#ouro)"/>
    <path d="M${p(13, -36)}L${p(15, -31)}L${p(20, -30)}L${p(16, -27)}L${p(17, -22)}L${p(13, -25)}L${p(9, -22)}L${p(10, -27)}L${p(6, -30)}L${p(11, -31)}Z" fill="#f6e2a6"/>
  </g>`;
}

const defsOuro = `<defs>
  <linearGradient id="ouro" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#f6e2a6"/><stop offset="0.5" stop-color="#d2b06a"/><stop offset="1" stop-color="#a88a5c"/>
  </linearGradient>
  <linearGradient id="ouro-escuro" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1d2233"/><stop offset="1" stop-color="#0b0e16"/>
  </linearGradient>
  <filter id="sombra" x="-20%" y="-20%" width="140%" height="140%"><feDropShadow dx="0" dy="2" stdDeviation="2.5" flood-color="#000" flood-opacity="0.7"/></filter>
</defs>`;

function letreiro(x, y, tamanho, ancora) {
  return `<text x="${x}" y="${y}" text-anchor="${ancora}" font-family="Cinzel" font-weight="700" font-size="${tamanho}"
    letter-spacing="${r1(tamanho * 0.08)}" fill="url(#ouro)" filter="url(#sombra)">MORVALA</text>`;
}

function logoHorizontal() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="160" viewBox="0 0 480 160">${defsOuro}
    <g filter="url(#sombra)">${brasao(70, 80, 1.12)}</g>
    ${letreiro(146, 99, 52, 'start')}
  </svg>`;
}

function logoVertical() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="480" height="320" viewBox="0 0 480 320">${defsOuro}
    <g filter="url(#sombra)">${brasao(240, 112, 1.45)}</g>
    ${letreiro(240, 278, 70, 'middle')}
  </svg>`;
}

function sigla() {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="120" viewBox="0 0 128 120">${defsOuro}
    <g filter="url(#sombra)">${brasao(64, 60, 0.92)}</g>
  </svg>`;
}

// ---------------------------------------------------------------- icons (drawn as masks)

const inseto = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#d2b06a" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">
  <path d="M9 6.5a3 3 0 0 1 6 0"/>
  <path d="M8.5 3.5 10 5.2M15.5 3.5 14 5.2"/>
  <rect x="7" y="7.5" width="10" height="12" rx="5"/>
  <path d="M12 10.5v8"/>
  <path d="M7 11H3.5M7 15H3.5M7.6 18.4 4.5 20.5M17 11h3.5M17 15h3.5M16.4 18.4l3.1 2.1M7.4 8.4 4.8 6.5M16.6 8.4l2.6-1.9"/>
</svg>
`;

const fechar = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round">
  <path d="M6 6l12 12M18 6 6 18"/>
</svg>
`;

// A chat-bubble face standing for the community's chat server: rounded head with two eyes.
const discord = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path fill="#000" fill-rule="evenodd" d="M8.6 4.2 9.3 5.6a15 15 0 0 1 5.4 0l.7-1.4c1.7.3 3.2.8 4.5 1.6 2 3 3 6.3 2.8 10.1a16 16 0 0 1-4.9 2.5l-1.1-1.8c.7-.3 1.3-.6 1.9-1-.2-.1-.3-.3-.5-.4a11.6 11.6 0 0 1-10.2 0l-.5.4c.6.4 1.2.7 1.9 1l-1.1 1.8a16 16 0 0 1-4.9-2.5C3 12.1 4 8.8 6.1 5.8c1.3-.8 2.8-1.3 4.5-1.6ZM9.1 13.8c.9 0 1.7-.9 1.7-1.9S10 10 9.1 10s-1.7.9-1.7 1.9.8 1.9 1.7 1.9Zm5.8 0c.9 0 1.7-.9 1.7-1.9s-.8-1.9-1.7-1.9-1.7.9-1.7 1.9.8 1.9 1.7 1.9Z"/>
</svg>
`;

// ---------------------------------------------------------------- rasterising

async function main() {
  mkdirSync(join(ui, 'assets'), { recursive: true });
  mkdirSync(join(ui, 'tomo', 'logo'), { recursive: true });
  mkdirSync(join(ui, 'tomo', 'icones'), { recursive: true });
  writeFileSync(join(ui, 'assets', 'bug.svg'), inseto);
  writeFileSync(join(ui, 'tomo', 'icones', 'fechar.svg'), fechar);
  writeFileSync(join(ui, 'tomo', 'icones', 'discord.svg'), discord);

  const trabalho = mkdtempSync(join(tmpdir(), 'morvala-imagens-'));
  const navegador = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const pagina = await navegador.newPage({ deviceScaleFactor: 1 });
    const fonte = pathToFileURL(join(ui, 'tomo', 'fontes', 'cinzel-latin-wght-normal.woff2')).href;
    const desenhar = async (svg, largura, altura, arquivo, opcoes) => {
      const html = `<!doctype html><html><head><style>
        @font-face { font-family: 'Cinzel'; font-weight: 400 900; src: url('${fonte}') format('woff2'); }
        html, body { margin: 0; background: transparent; }
        svg { display: block; }
      </style></head><body>${svg}</body></html>`;
      const caminho = join(trabalho, 'desenho.html');
      writeFileSync(caminho, html);
      await pagina.setViewportSize({ width: largura, height: altura });
      await pagina.goto(pathToFileURL(caminho).href);
      await pagina.evaluate(() => document.fonts.ready);
      await pagina.screenshot({ path: arquivo, ...opcoes });
    };
    await desenhar(cenaSvg(), 1376, 768, join(ui, 'assets', 'background.jpg'), { type: 'jpeg', quality: 82 });
    await desenhar(veuSvg(), VEU_LARGURA, VEU_ALTURA, join(ui, 'assets', 'veu.png'), { omitBackground: true });
    await desenhar(logoHorizontal(), 480, 160, join(ui, 'tomo', 'logo', 'horizontal.png'), { omitBackground: true });
    await desenhar(logoVertical(), 480, 320, join(ui, 'tomo', 'logo', 'vertical.png'), { omitBackground: true });
    await desenhar(sigla(), 128, 120, join(ui, 'tomo', 'logo', 'sigla.png'), { omitBackground: true });
  } finally {
    await navegador.close();
    rmSync(trabalho, { recursive: true, force: true });
  }
  console.log('imagens escritas em ui/assets e ui/tomo');
}

await main();
