// The look's rules that can break silently: embedded fonts and pictures really load, the page
// never scrolls, the narrow-window rules at 860 px, reduced motion, and text selection.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as T from '../../ui/textos.js';
import { comPagina, DOIS_SERVIDORES, esperarIgual, esperarTela, situacao, TELA_FORA } from './ponte.mjs';

const MUITAS_NOTICIAS = Array.from({ length: 20 }, (_, i) => ({
  titulo: `Notícia número ${i + 1} sobre o castelo`,
  resumo: 'Um resumo de tamanho comum para ocupar duas linhas no painel de notícias do launcher.',
  data: '2025-03-05',
  categoria: 'Avisos',
  url: null,
}));

test('fonts, logo, background, veil and icons load from the page itself', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const vista = await pagina.evaluate(async () => {
      await document.fonts.ready;
      const familias = ['Cinzel', 'Alegreya', 'Alegreya Sans', 'Alegreya Sans SC'];
      const carregadas = await Promise.all(
        familias.map(async (f) => (await document.fonts.load(`700 16px "${f}"`, 'Ação')).length > 0),
      );
      const logo = document.querySelector('.topo__logo');
      const fundo = new Image();
      fundo.src = 'assets/background.jpg';
      await fundo.decode();
      const mascaras = await Promise.all(
        ['tomo/icones/fechar.svg', 'tomo/icones/discord.svg', 'assets/bug.svg'].map(async (src) => {
          const img = new Image();
          img.src = src;
          await img.decode();
          return [img.naturalWidth, img.naturalHeight];
        }),
      );
      // The veil is a picture stretched over the window: dark on the left, along the bottom and
      // at the top edge, clear in the upper right.
      const veu = new Image();
      veu.src = 'assets/veu.png';
      await veu.decode();
      const tela = document.createElement('canvas');
      tela.width = veu.naturalWidth;
      tela.height = veu.naturalHeight;
      const desenho = tela.getContext('2d');
      desenho.drawImage(veu, 0, 0);
      const opacidade = (x, y) =>
        desenho.getImageData(Math.round(x * (tela.width - 1)), Math.round(y * (tela.height - 1)), 1, 1).data[3];
      return {
        carregadas,
        logo: [logo.naturalWidth, logo.naturalHeight, logo.width, logo.height, logo.alt],
        fundo: [fundo.naturalWidth, fundo.naturalHeight],
        fotoUsada: getComputedStyle(document.querySelector('.cena__foto')).backgroundImage.includes('assets/background.jpg'),
        veu: {
          usado: getComputedStyle(document.querySelector('.cena__veu')).backgroundImage.includes('assets/veu.png'),
          esquerda: opacidade(0, 0.5) > 230,
          baixo: opacidade(0.5, 1) > 230,
          topo: opacidade(0.85, 0) > 170,
          claro: opacidade(0.85, 0.3),
        },
        mascaras,
      };
    });
    assert.deepEqual(vista, {
      carregadas: [true, true, true, true],
      logo: [480, 160, 132, 44, 'Morvala'],
      fundo: [1376, 768],
      fotoUsada: true,
      veu: { usado: true, esquerda: true, baixo: true, topo: true, claro: 0 },
      mascaras: [[24, 24], [24, 24], [24, 24]],
    });
  });
});

test('the layout at 960 by 600 and at the narrow 760 by 520', async () => {
  const casos = [
    { tamanho: { width: 960, height: 600 }, acao: 300, titulo: '28px', discordTexto: true },
    { tamanho: { width: 760, height: 520 }, acao: 260, titulo: '22px', discordTexto: false },
  ];
  for (const caso of casos) {
    await comPagina({ tamanho: caso.tamanho, respostas: { noticias: MUITAS_NOTICIAS } }, async ({ pagina }) => {
      await esperarTela(pagina, TELA_FORA);
      await pagina.click('#aba-noticias');
      const vista = await pagina.evaluate(() => {
        const caixa = (s) => document.querySelector(s).getBoundingClientRect();
        const acao = caixa('.acao');
        const primario = caixa('#primario');
        return {
          acao: Math.round(acao.width),
          botaoCheio: Math.round(primario.width) === Math.round(acao.width),
          titulo: getComputedStyle(document.getElementById('destaque-titulo')).fontSize,
          discordTexto: getComputedStyle(document.querySelector('.discord__texto')).display !== 'none',
          semRolagem: document.scrollingElement.scrollHeight <= innerHeight && document.scrollingElement.scrollWidth <= innerWidth,
          noticiasRolam: document.getElementById('noticias').scrollHeight > document.getElementById('noticias').clientHeight,
          topoCabe: caixa('.topo').right <= innerWidth && caixa('#ajustes').right <= innerWidth,
        };
      });
      assert.deepEqual(
        vista,
        {
          acao: caso.acao,
          botaoCheio: true,
          titulo: caso.titulo,
          discordTexto: caso.discordTexto,
          semRolagem: true,
          noticiasRolam: true,
          topoCabe: true,
        },
        `${caso.tamanho.width}x${caso.tamanho.height}`,
      );
    });
  }
});

// Messages the action column shows, fixed and with their values filled in as they come.
const MENSAGENS = [
  ...Object.values(T).filter((t) => typeof t === 'string' && t.length > 40),
  T.pedidoDeLogin(T.SESSAO_ACABOU),
  T.naFila(4),
  T.naFila(null),
  T.baixando(105, 235),
  T.atualizando('1,2', '5,0'),
  T.conexaoCaiu(8),
  T.semConexao(8),
  T.vagaSaiu(T.noServidor(T.FRASE_PRINCIPAL)) + T.DICA_TROCA,
  T.vagaGuardada(''),
  T.instalacaoParou('O arquivo baixado veio corrompido. Tente de novo; se o erro continuar, avise a staff.'),
  T.instalacaoParou('O download não começou. Confira a sua internet e tente de novo.'),
  T.loginFalhou('O login demorou demais e expirou. Tente de novo.'),
  T.situacaoFalhou('O site não respondeu a tempo. Tente de novo em alguns minutos.'),
  T.atualizacaoFalhou('Não foi possível atualizar o launcher: a assinatura não confere.'),
];

test('no word is left alone on the last line of an action message, at either window size', async () => {
  await comPagina({ movimentoReduzido: true }, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    for (const tamanho of [{ width: 960, height: 600 }, { width: 760, height: 520 }]) {
      await pagina.setViewportSize(tamanho);
      const sozinhas = await pagina.evaluate((textos) => {
        const mensagem = document.getElementById('mensagem');
        const achadas = [];
        for (const texto of textos) {
          mensagem.textContent = texto;
          // the line of each word, by the top of its box
          const linhas = [...texto.matchAll(/\S+/g)].map((palavra) => {
            const trecho = document.createRange();
            trecho.setStart(mensagem.firstChild, palavra.index);
            trecho.setEnd(mensagem.firstChild, palavra.index + palavra[0].length);
            return Math.round(trecho.getClientRects()[0].top);
          });
          const naUltima = linhas.filter((topo) => topo === linhas.at(-1)).length;
          if (new Set(linhas).size > 1 && naUltima === 1) achadas.push(texto);
        }
        return achadas;
      }, MENSAGENS);
      assert.deepEqual(sozinhas, [], `${tamanho.width}x${tamanho.height}`);
    }
  });
});

test('with two servers the Discord button shows only its icon and the header fits with the whole status', async () => {
  const respostas = {
    situacao: situacao({ servidores: DOIS_SERVIDORES, servidor: 'teste' }),
    status_servidor: { online: true, jogadores: 120, maximo: 128, ping_ms: 312, endereco: 't:2', servidor: 'teste' },
  };
  for (const tamanho of [{ width: 960, height: 600 }, { width: 760, height: 520 }]) {
    await comPagina({ tamanho, respostas }, async ({ pagina }) => {
      await esperarTela(pagina, TELA_FORA);
      await pagina.waitForFunction(() => document.getElementById('status-texto').textContent.startsWith('Teste'));
      const vista = await pagina.evaluate(() => ({
        discordTexto: getComputedStyle(document.querySelector('.discord__texto')).display !== 'none',
        cabe: document.getElementById('ajustes').getBoundingClientRect().right <= innerWidth - 8,
        semRolagem: document.scrollingElement.scrollWidth <= innerWidth,
        statusInteiro: document.getElementById('status-texto').scrollWidth <= document.getElementById('status-texto').clientWidth,
      }));
      assert.deepEqual(vista, { discordTexto: false, cabe: true, semRolagem: true, statusInteiro: true }, `${tamanho.width}`);
    });
  }
});

// The scene as the page draws it: the photograph's scale, the first spark, the spinner's angle.
function cena(pagina) {
  return pagina.evaluate(() => {
    const faisca = document.querySelector('.faisca');
    return {
      foto: document.querySelector('.cena__foto').style.transform,
      faisca: [faisca.style.transform, faisca.style.opacity],
      faiscas: getComputedStyle(document.querySelector('.cena__faiscas')).display,
      giro: Number.parseFloat(/rotate\(([-\d.]+)deg\)/.exec(document.getElementById('girando').style.transform)?.[1] ?? 'NaN'),
    };
  });
}

const escala = (vista) => Number.parseFloat(/scale\(([\d.]+)\)/.exec(vista.foto)?.[1] ?? 'NaN');
const giroEntre = (antes, depois) => Math.round(((depois.giro - antes.giro + 360) % 360) * 10) / 10;

test('the scene swells and rises on the test clock; reduced motion stops it and slows the spinner', async () => {
  // half a minute is the photograph's fullest; 1200 ms is 12 of the scene's frames: 1.33 turns
  // at 0.9 s a turn, 0.4 turn at 3 s
  const casos = [
    [false, { faiscas: 'block', escala: 1.05, faiscaMudou: true, giro: 120 }],
    [true, { faiscas: 'none', escala: 1, faiscaMudou: false, giro: 144 }],
  ];
  for (const [reduzido, esperado] of casos) {
    await comPagina({ relogio: true, movimentoReduzido: reduzido, respostas: { situacao: situacao({ fila: { estado: 'aguardando' } }) } }, async ({ pagina }) => {
      await esperarTela(pagina, { girando: true, secundario: 'Sair da fila' });
      await pagina.clock.pauseAt(Date.now() + 100);
      const antes = await cena(pagina);
      await pagina.clock.runFor(30000);
      const meio = await cena(pagina);
      await pagina.clock.runFor(1200);
      const depois = await cena(pagina);
      const vista = {
        faiscas: meio.faiscas,
        escala: Math.round(escala(meio) * 100) / 100,
        faiscaMudou: JSON.stringify(meio.faisca) !== JSON.stringify(antes.faisca),
        giro: giroEntre(meio, depois),
      };
      assert.deepEqual(vista, esperado, `reduced motion: ${reduzido}`);
    });
  }
});

test('the scene stands still while the window has no focus or the page is hidden, and goes on from there', async () => {
  const casos = [
    ['blur', () => {
      document.hasFocus = () => false;
      window.dispatchEvent(new Event('blur'));
    }, () => {
      document.hasFocus = () => true;
      window.dispatchEvent(new Event('focus'));
    }],
    ['hidden', () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, () => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      document.dispatchEvent(new Event('visibilitychange'));
    }],
  ];
  for (const [nome, sair, voltar] of casos) {
    await comPagina({ relogio: true, respostas: { situacao: situacao({ fila: { estado: 'aguardando' } }) } }, async ({ pagina }) => {
      await esperarTela(pagina, { girando: true, secundario: 'Sair da fila' });
      await pagina.clock.pauseAt(Date.now() + 100);
      await pagina.clock.runFor(4000);
      await pagina.evaluate(sair);
      const parada = await cena(pagina);
      await pagina.clock.runFor(20000);
      assert.deepEqual(await cena(pagina), parada, `${nome}: still`);
      await pagina.evaluate(voltar);
      await pagina.clock.runFor(700); // seven frames: 280 degrees and the part of a frame before the pause
      const depois = await cena(pagina);
      assert.notDeepEqual(depois.faisca, parada.faisca, `${nome}: moving again`);
      assert.ok(Math.abs(escala(depois) - escala(parada)) < 0.002, `${nome}: the photograph goes on from where it stood`);
      assert.ok(giroEntre(parada, depois) >= 280 && giroEntre(parada, depois) < 320, `${nome}: the spinner goes on`);
    });
  }
});

// Counts the scene's frames (its 100 ms timers) from here on: `quadros` reads the count,
// `zerar` starts it again from 0.
async function contarQuadros(pagina) {
  await pagina.evaluate(() => {
    window.__quadros = 0;
    const original = window.setTimeout;
    window.setTimeout = (fn, ms, ...resto) => {
      if (ms === 100) window.__quadros += 1;
      return original(fn, ms, ...resto);
    };
  });
  return {
    quadros: () => pagina.evaluate(() => window.__quadros),
    zerar: () => pagina.evaluate(() => { window.__quadros = 0; }),
  };
}

test('with reduced motion and no spinner the scene timer rests; a spinner shown or motion allowed wakes it', async () => {
  await comPagina({ relogio: true, movimentoReduzido: true }, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.clock.pauseAt(Date.now() + 100);
    await pagina.clock.runFor(500);
    const { quadros, zerar } = await contarQuadros(pagina);
    const girando = (visivel) => pagina.evaluate((v) => { document.getElementById('girando').hidden = !v; }, visivel);

    await pagina.clock.runFor(3000);
    assert.equal(await quadros(), 0, 'resting');

    await girando(true);
    await pagina.clock.runFor(100); // its first frame
    const antes = await cena(pagina);
    await pagina.clock.runFor(1200);
    assert.equal(giroEntre(antes, await cena(pagina)), 144, 'the spinner turns at 3 s a turn');

    await girando(false);
    await pagina.clock.runFor(300);
    await zerar();
    await pagina.clock.runFor(3000);
    assert.equal(await quadros(), 0, 'resting again');

    const parada = await cena(pagina);
    await pagina.emulateMedia({ reducedMotion: 'no-preference' });
    // the engine tells the page of the change at its next rendering
    await esperarIgual(async () => (await quadros()) > 0, true, 'the change reaches the scene');
    await pagina.clock.runFor(1000);
    assert.ok((await quadros()) >= 9, 'moving again');
    assert.notDeepEqual((await cena(pagina)).faisca, parada.faisca, 'the sparks rise');
  });
});

test('left alone for a minute the scene rests after the sparks end their rise; a touch wakes it without a jump', async () => {
  await comPagina({ relogio: true }, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.clock.pauseAt(Date.now() + 100);
    const faiscas = () => pagina.evaluate(() => [...document.querySelectorAll('.faisca')].map((f) => ({
      opacidade: Number.parseFloat(f.style.opacity),
      subida: -Number.parseFloat(/translate\([-\d.]+px, ([-\d.]+)px\)/.exec(f.style.transform)?.[1] ?? 'NaN'),
    })));
    const { quadros, zerar } = await contarQuadros(pagina);

    await pagina.clock.runFor(50000);
    assert.ok((await faiscas()).some((f) => f.opacidade > 0), 'still glowing before the minute');
    await pagina.clock.runFor(10000 + 14000 + 200); // the minute, then the longest rise
    assert.ok((await faiscas()).every((f) => f.opacidade === 0), 'every spark has ended its rise');
    const repouso = await cena(pagina);
    await zerar();
    await pagina.clock.runFor(5000);
    assert.equal(await quadros(), 0, 'no frame while resting');
    assert.equal((await cena(pagina)).foto, repouso.foto, 'the photograph holds');

    await pagina.mouse.move(20, 300);
    await pagina.clock.runFor(300);
    assert.ok((await quadros()) > 0, 'a touch wakes the scene');
    assert.ok(Math.abs(escala(await cena(pagina)) - escala(repouso)) < 0.002, 'the photograph goes on from where it stood');
    // each spark comes back at the start of a rise, never in mid-air
    const primeiras = new Map();
    for (let passo = 0; passo < 150 && primeiras.size < 10; passo += 1) {
      (await faiscas()).forEach((f, i) => {
        if (f.opacidade > 0 && !primeiras.has(i)) primeiras.set(i, f.subida);
      });
      await pagina.clock.runFor(100);
    }
    assert.equal(primeiras.size, 10, 'all ten sparks rise again within one rise');
    const alto = await pagina.evaluate(() => innerHeight);
    for (const [i, subida] of primeiras) assert.ok(subida <= 0.62 * alto * 0.02, `spark ${i} came back at ${subida}px`);
  });
});

test('page text cannot be selected except in the crash dialog; the scene is hidden from assistive technology', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const vista = await pagina.evaluate(() => ({
      corpo: getComputedStyle(document.body).userSelect,
      dialogo: getComputedStyle(document.getElementById('janela-crash')).userSelect,
      cena: document.querySelector('.cena').getAttribute('aria-hidden'),
    }));
    assert.deepEqual(vista, { corpo: 'none', dialogo: 'text', cena: 'true' });
  });
});
