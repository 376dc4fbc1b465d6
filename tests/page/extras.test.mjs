// Beside the main flow: the news tab and the highlight, the tabs and their keys, the status line
// with its 30-second poll and the stale-answer check, and the report menu.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { indicadorDoFoco } from './acessibilidade.mjs';
import { comPagina, DOIS_SERVIDORES, esperarTela, esperarValor, falha, situacao, TELA_FORA, texto } from './ponte.mjs';

const NOTICIAS = [
  {
    titulo: 'Baile de inverno',
    resumo: 'O Salão Principal abre as portas no sábado.',
    data: '2025-03-05',
    categoria: 'Eventos',
    url: 'https://morvala.test/noticias/baile',
  },
  { titulo: 'Nova casa de chá', resumo: 'Em Hogsmeade.', data: 'em breve', categoria: null, url: 'https://morvala.test/noticias/cha' },
  { titulo: 'Regras atualizadas', resumo: '', data: '2024-12-31', categoria: '', url: null },
];

function noticiasNaTela(pagina) {
  return pagina.evaluate(() => ({
    itens: [...document.querySelectorAll('#noticias > li > button.noticia')].map((b) => ({
      meta: b.querySelector('.noticia__meta').textContent,
      categoria: b.querySelector('.noticia__meta strong').textContent,
      titulo: b.querySelector('h3').textContent,
      resumo: b.querySelector('p').textContent,
      ativo: !b.disabled,
    })),
    vazio: !document.getElementById('noticias-vazio').hidden,
    selo: document.getElementById('noticias-total').hidden ? null : document.getElementById('noticias-total').textContent,
    destaque: [
      document.getElementById('destaque-rotulo').textContent,
      document.getElementById('destaque-titulo').textContent,
      document.getElementById('destaque-texto').textContent,
    ],
    link: !document.getElementById('destaque-link').hidden,
  }));
}

const INICIAL = ['Sobre o castelo', 'Morvala', 'Servidor de RP de Hogwarts Legacy.'];

test('news: items with pt-BR dates, the badge, the highlight and its link', async () => {
  await comPagina({ respostas: { noticias: NOTICIAS } }, async ({ pagina, ponte }) => {
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 3);
    assert.deepEqual(await noticiasNaTela(pagina), {
      itens: [
        { meta: 'Eventos · 5 de mar de 2025', categoria: 'Eventos', titulo: 'Baile de inverno', resumo: 'O Salão Principal abre as portas no sábado.', ativo: true },
        { meta: 'Notícia · ', categoria: 'Notícia', titulo: 'Nova casa de chá', resumo: 'Em Hogsmeade.', ativo: true },
        { meta: 'Notícia · 31 de dez de 2024', categoria: 'Notícia', titulo: 'Regras atualizadas', resumo: '', ativo: false },
      ],
      vazio: false,
      selo: '3',
      destaque: ['Última notícia · 5 de mar de 2025', 'Baile de inverno', 'O Salão Principal abre as portas no sábado.'],
      link: true,
    });

    await pagina.click('#destaque-link');
    await ponte.chamado('abrir_site');
    await pagina.click('#aba-noticias');
    await pagina.click('#noticias li:nth-child(2) button');
    await ponte.chamado('abrir_site', 2);
    assert.deepEqual(
      ponte.chamadas.filter((c) => c.nome === 'abrir_site').map((c) => c.args),
      [{ url: 'https://morvala.test/noticias/baile' }, { url: 'https://morvala.test/noticias/cha' }],
    );
  });
});

test('news: the badge counts the news not seen yet, clears once the tab is opened and remembers it', async () => {
  const selo = (pagina) =>
    pagina.evaluate(() => {
      const s = document.getElementById('noticias-total');
      return s.hidden ? null : s.textContent;
    });
  await comPagina({ respostas: { noticias: NOTICIAS } }, async ({ pagina, ponte }) => {
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 3);
    assert.equal(await selo(pagina), '3');
    // by the keyboard: the arrow chooses the news tab
    await pagina.focus('#aba-inicio');
    await pagina.keyboard.press('ArrowRight');
    assert.equal(await selo(pagina), null, 'opened');
    await pagina.click('#aba-inicio');
    assert.equal(await selo(pagina), null, 'back on the start tab');

    // the next start: the same news stay seen, a new one (without an address) is counted
    const nova = { titulo: 'Torneio de duelos', resumo: 'Inscrições abertas.', data: '2025-03-10', categoria: 'Eventos', url: null };
    ponte.responder('noticias', [nova, ...NOTICIAS]);
    await pagina.reload();
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 4);
    assert.equal(await selo(pagina), '1');
    await pagina.click('#aba-noticias');
    assert.equal(await selo(pagina), null);
    await pagina.reload();
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 4);
    assert.equal(await selo(pagina), null, 'an item without an address is remembered by its date and title');
  });
});

test('news: storage that fails only forgets; the badge still clears for this start', async () => {
  await comPagina(
    {
      respostas: { noticias: NOTICIAS },
      preparar: (ponte) =>
        ponte.pagina.addInitScript(() => {
          for (const nome of ['getItem', 'setItem']) {
            Storage.prototype[nome] = () => {
              throw new DOMException('cheio', 'QuotaExceededError');
            };
          }
        }),
    },
    async ({ pagina }) => {
      await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 3);
      assert.equal(await pagina.evaluate(() => document.getElementById('noticias-total').textContent), '3');
      await pagina.click('#aba-noticias');
      assert.equal(await pagina.evaluate(() => document.getElementById('noticias-total').hidden), true);
    },
  );
});

test('news: a first item without a date or link, an empty list and a failed read', async () => {
  const casos = [
    {
      nome: 'first item without date or link',
      noticias: [NOTICIAS[1], NOTICIAS[0]].map((n, i) => (i === 0 ? { ...n, url: null } : n)),
      destaque: ['Última notícia · ', 'Nova casa de chá', 'Em Hogsmeade.'],
      link: false,
      selo: '2',
      vazio: false,
    },
    { nome: 'empty', noticias: [], destaque: INICIAL, link: false, selo: null, vazio: true },
    { nome: 'failed', noticias: falha(0, 'rede', 'x'), destaque: INICIAL, link: false, selo: null, vazio: true },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: { noticias: caso.noticias } }, async ({ pagina }) => {
      await esperarTela(pagina, TELA_FORA);
      await esperarValor(pagina, () => !document.getElementById('noticias-vazio').hidden || document.querySelectorAll('#noticias li').length > 0, true);
      const vista = await noticiasNaTela(pagina);
      assert.deepEqual(
        { destaque: vista.destaque, link: vista.link, selo: vista.selo, vazio: vista.vazio },
        { destaque: caso.destaque, link: caso.link, selo: caso.selo, vazio: caso.vazio },
        caso.nome,
      );
    });
  }
});

test('tabs: a click selects, Right and Left move with wrap-around, Home and End, and focus', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const abas = () =>
      pagina.evaluate(() => ({
        selecionada: document.querySelector('[role="tab"][aria-selected="true"]').id,
        indices: [...document.querySelectorAll('[role="tab"]')].map((a) => a.tabIndex),
        inicio: !document.getElementById('painel-inicio').hidden,
        noticias: !document.getElementById('painel-noticias').hidden,
        foco: document.activeElement.id,
      }));
    const noInicio = { selecionada: 'aba-inicio', indices: [0, -1], inicio: true, noticias: false };
    const nasNoticias = { selecionada: 'aba-noticias', indices: [-1, 0], inicio: false, noticias: true };

    assert.deepEqual({ ...(await abas()), foco: undefined }, { ...noInicio, foco: undefined });
    await pagina.click('#aba-noticias');
    assert.deepEqual(await abas(), { ...nasNoticias, foco: 'aba-noticias' });
    const teclas = [
      ['ArrowRight', noInicio, 'aba-inicio'],
      ['ArrowRight', nasNoticias, 'aba-noticias'],
      ['ArrowLeft', noInicio, 'aba-inicio'],
      ['ArrowLeft', nasNoticias, 'aba-noticias'],
      ['Home', noInicio, 'aba-inicio'],
      ['End', nasNoticias, 'aba-noticias'],
    ];
    for (const [tecla, esperado, foco] of teclas) {
      await pagina.keyboard.press(tecla);
      assert.deepEqual(await abas(), { ...esperado, foco }, tecla);
    }
    await pagina.keyboard.press('ArrowDown');
    assert.deepEqual(await abas(), { ...nasNoticias, foco: 'aba-noticias' }, 'other keys do nothing');
  });
});

test('status line: texts, look and tooltip for each answer', async () => {
  const base = { online: true, jogadores: 12, maximo: 64, ping_ms: 38, endereco: 'jogo.morvala.test:7777', servidor: 'principal' };
  const casos = [
    [base, 'Online · 12/64 jogadores · 38 ms', 'online'],
    [{ ...base, maximo: null }, 'Online · 12/? jogadores · 38 ms', 'online'],
    [{ ...base, jogadores: null, maximo: null, ping_ms: null }, 'Online', 'online'],
    [{ ...base, online: false, jogadores: null, maximo: null, ping_ms: null }, 'Offline', 'offline'],
    [{ ...base, online: false, jogadores: 0, maximo: 64, ping_ms: null }, 'Offline · 0/64 jogadores', 'offline'],
    [{ ...base, jogadores: null, ping_ms: 0 }, 'Online · 0 ms', 'online'],
  ];
  for (const [resposta, esperado, classe] of casos) {
    await comPagina({ respostas: { status_servidor: resposta } }, async ({ pagina }) => {
      await esperarValor(pagina, () => document.getElementById('status-texto').textContent, esperado, undefined, esperado);
      assert.deepEqual(
        await pagina.evaluate(() => [document.getElementById('status').className, document.getElementById('status').title]),
        [`status ${classe}`, 'jogo.morvala.test:7777'],
        esperado,
      );
    });
  }
});

test('status line: an error shows "Status indisponível" and keeps the tooltip', async () => {
  const opcoes = {
    preparar: (ponte) => ponte.proxima('status_servidor', { online: true, jogadores: 1, maximo: 2, ping_ms: 3, endereco: 'a:1', servidor: 'principal' }),
    respostas: { status_servidor: falha(0, 'launcher', 'Falhou.') },
    relogio: true,
  };
  await comPagina(opcoes, async ({ pagina, ponte }) => {
    await esperarValor(pagina, () => document.getElementById('status-texto').textContent, 'Online · 1/2 jogadores · 3 ms');
    await pagina.clock.runFor(30000);
    await ponte.chamado('status_servidor', 2);
    await esperarValor(pagina, () => document.getElementById('status-texto').textContent, 'Status indisponível');
    assert.deepEqual(
      await pagina.evaluate(() => [document.getElementById('status').className, document.getElementById('status').title]),
      ['status offline', 'a:1'],
    );
  });
});

test('status is read every 30 seconds', async () => {
  await comPagina({ relogio: true }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    assert.equal(ponte.contar('status_servidor'), 1);
    // From here only runFor moves the page's time, however long the machine takes: the page's
    // own time flowed while it started (a loaded machine stretches that), so the poll's phase is
    // unknown, and each 30-second step then holds exactly one reading.
    await pagina.clock.pauseAt((await pagina.evaluate(() => Date.now())) + 200);
    await ponte.chamado('status_servidor', 1);
    let lidas = ponte.contar('status_servidor');
    for (let passo = 0; passo < 4; passo += 1) {
      await pagina.clock.runFor(30000);
      await ponte.chamado('status_servidor', lidas + 1);
      assert.equal(ponte.contar('status_servidor'), lidas + 1);
      lidas += 1;
    }
  });
});

test('a status answer for a server that is no longer current is dropped', async () => {
  const opcoes = {
    respostas: { situacao: situacao({ servidores: DOIS_SERVIDORES }) },
    preparar: (ponte) => ponte.segurar('status_servidor'),
  };
  await comPagina(opcoes, async ({ pagina, ponte, preparado: antiga }) => {
    await esperarTela(pagina, TELA_FORA);
    ponte.responder('status_servidor', { online: true, jogadores: 2, maximo: 10, ping_ms: 5, endereco: 't:2', servidor: 'teste' });
    ponte.responder('situacao', situacao({ servidores: DOIS_SERVIDORES, servidor: 'teste' }));
    await pagina.click('#servidores button[data-id="teste"]');
    await esperarValor(pagina, () => document.getElementById('status-texto').textContent, 'Teste · Online · 2/10 jogadores · 5 ms');
    antiga.resolver({ online: false, jogadores: null, maximo: null, ping_ms: null, endereco: 'p:1', servidor: 'principal' });
    await ponte.respondido('status_servidor', ponte.contar('status_servidor'));
    assert.equal(await texto(pagina, '#status-texto'), 'Teste · Online · 2/10 jogadores · 5 ms');
    assert.equal(await pagina.evaluate(() => document.getElementById('status').title), 't:2');
  });
});

test('report menu: toggles, focuses its item, closes on Escape and on a click outside', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const menu = () =>
      pagina.evaluate(() => ({
        aberto: !document.getElementById('ajustes-menu').hidden,
        expandido: document.getElementById('ajustes').getAttribute('aria-expanded'),
        foco: document.activeElement.id,
      }));
    const dica = () => pagina.evaluate(() => document.getElementById('ajustes').getAttribute('title'));
    assert.equal(await dica(), 'Reportar problema');
    await pagina.click('#ajustes');
    assert.deepEqual(await menu(), { aberto: true, expandido: 'true', foco: 'menu-crash' });
    // the button's tooltip would cover the open menu; its name stays
    assert.equal(await dica(), null);
    assert.equal(await pagina.evaluate(() => document.getElementById('ajustes').getAttribute('aria-label')), 'Reportar problema');
    assert.equal(await texto(pagina, '#menu-crash .tm-menu__titulo'), 'Reportar crash');
    await pagina.keyboard.press('Escape');
    assert.deepEqual(await menu(), { aberto: false, expandido: 'false', foco: 'ajustes' });
    assert.equal(await dica(), 'Reportar problema');

    await pagina.click('#ajustes');
    await pagina.click('#ajustes');
    assert.deepEqual((await menu()).aberto, false, 'a second click closes');
    assert.equal(await dica(), 'Reportar problema');

    await pagina.click('#ajustes');
    await pagina.mouse.click(300, 300);
    assert.deepEqual((await menu()).aberto, false, 'a click outside closes');
    assert.equal(await pagina.isVisible('#janela-crash'), false);
  });
});

test('report menu opened by the mouse: the item the arrows are on is marked, and Enter acts on it', async () => {
  await comPagina({ movimentoReduzido: true }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    // each measure leaves the focus on nothing; the arrows go on from the item last focused
    await pagina.click('#ajustes');
    assert.equal(await indicadorDoFoco(pagina), null, 'the first item, focused by the opening');
    await pagina.focus('#menu-crash');
    await pagina.keyboard.press('ArrowDown');
    assert.equal(await pagina.evaluate(() => document.activeElement.id), 'menu-diagnostico');
    assert.equal(await indicadorDoFoco(pagina), null, 'the item the arrow moved to');
    await pagina.focus('#menu-diagnostico');
    await pagina.keyboard.press('Enter');
    await ponte.chamado('diagnostico');
  });
});

test('a button that cannot open the browser keeps the flow and says so, the address copied', async () => {
  const SEM_NAVEGADOR = 'Não foi possível abrir o navegador. Abra este endereço: ';
  const AVISO = 'Não deu para abrir o navegador. O endereço foi copiado: cole no seu navegador.';
  const NOTICIA = [{ ...NOTICIAS[0] }];
  const casos = [
    // [name, answers, what the player presses, copied, notice]
    ['Discord', { abrir_discord: falha(0, 'launcher', `${SEM_NAVEGADOR}https://discord.gg/morvala`) }, ['#discord'], 'https://discord.gg/morvala', AVISO],
    ['the highlight\'s link', { abrir_site: falha(0, 'launcher', `${SEM_NAVEGADOR}https://morvala.test/noticias/baile`) }, ['#destaque-link'], 'https://morvala.test/noticias/baile', AVISO],
    ['a news item', { abrir_site: falha(0, 'launcher', `${SEM_NAVEGADOR}https://morvala.test/noticias/baile`) }, ['#aba-noticias', '#noticias li:nth-child(1) button'], 'https://morvala.test/noticias/baile', AVISO],
    // a failure naming no address: the page copies the one it asked for, when it knows it
    ['a news item, a bare failure', { abrir_site: falha(0, 'launcher', 'Falhou.') }, ['#aba-noticias', '#noticias li:nth-child(1) button'], 'https://morvala.test/noticias/baile', AVISO],
    ['Discord, a bare failure', { abrir_discord: falha(0, 'launcher', 'Falhou.') }, ['#discord'], null, 'Falhou.'],
    // the clipboard refused too: the launcher's own text, which names the address
    ['Discord, no clipboard', { abrir_discord: falha(0, 'launcher', `${SEM_NAVEGADOR}https://discord.gg/morvala`), copiar: falha(0, 'launcher', 'Sem área de transferência.') }, ['#discord'], 'https://discord.gg/morvala', `${SEM_NAVEGADOR}https://discord.gg/morvala`],
    // an address outside the site is refused natively, in silence
    ['an address outside the site', { abrir_site: falha(0, 'endereco', 'Endereço fora do morvala.test.') }, ['#destaque-link'], null, null],
  ];
  for (const [nome, respostas, cliques, copiado, aviso] of casos) {
    await comPagina({ respostas: { noticias: NOTICIA, ...respostas } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      await esperarValor(pagina, () => document.getElementById('destaque-link').hidden, false);
      for (const alvo of cliques) await pagina.click(alvo);
      const comando = cliques[0] === '#discord' ? 'abrir_discord' : 'abrir_site';
      await ponte.respondido(comando);
      if (copiado) await ponte.respondido('copiar');
      const copias = ponte.chamadas.filter((c) => c.nome === 'copiar').map((c) => c.args.texto);
      assert.deepEqual(copias, copiado ? [copiado] : [], nome);
      const visto = await pagina.evaluate(() => {
        const a = document.getElementById('relato-aviso');
        return a.hidden ? null : a.textContent;
      });
      assert.equal(visto, aviso, nome);
      // the flow goes on as it was, the focus where the player left it
      const { foco: _, ...fluxo } = TELA_FORA;
      await esperarTela(pagina, { ...fluxo, foco: cliques.at(-1).startsWith('#') && !cliques.at(-1).includes(' ') ? cliques.at(-1).slice(1) : null }, nome);
    });
  }
});
