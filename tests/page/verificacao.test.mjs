// "Verificar arquivos do multiplayer": the check asked for from the report menu, what it found,
// the repair with its progress, the failures that offer the full install, closing the dialog
// while work runs (which cancels it) and the offer on a game that closed as it opened.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarIgual, esperarTela, esperarValor, falha, situacao, TELA_FORA } from './ponte.mjs';

const MB = 1048576;
const nunca = () => new Promise(() => {});
const PROBLEMAS = {
  arquivos: 312,
  problemas: [
    { caminho: 'ArcaneMPClient.dll', motivo: 'faltando' },
    { caminho: 'Content/Paks/pak0.pak', motivo: 'diferente' },
    { caminho: 'scripts/init.lua', motivo: 'tamanho' },
  ],
  baixar: 5.25 * MB,
};

function dialogo(pagina) {
  return pagina.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const visivel = (id) => !$(id).hidden;
    return {
      aberto: $('janela-verificar').open,
      texto: $('verificar-texto').textContent,
      problemas: visivel('verificar-problemas') ? [...$('verificar-problemas').children].map((e) => e.textContent) : [],
      barra: visivel('verificar-progresso') ? Number($('verificar-progresso').getAttribute('aria-valuenow')) : null,
      acao: visivel('verificar-acao') ? $('verificar-acao').textContent : null,
      fechar: $('verificar-fechar').textContent,
      foco: document.activeElement.id,
    };
  });
}

async function abrir(pagina) {
  await pagina.click('#ajustes');
  await pagina.click('#menu-verificar');
}

test('the menu item reads its title and description', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.click('#ajustes');
    const item = await pagina.evaluate(() => [...document.getElementById('menu-verificar').children].map((c) => c.textContent));
    assert.deepEqual(item, [
      'Verificar arquivos do multiplayer',
      'Confira se falta ou se estragou algum arquivo e baixe só o que precisa.',
    ]);
  });
});

test('check, problems, repair: progress in the dialog and the repair asked only when the player says so', async () => {
  await comPagina({ respostas: { verificar_cliente: PROBLEMAS, reparar_cliente: null } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    const segura = ponte.segurar('verificar_cliente');
    // by keyboard: the third item of the menu
    await pagina.focus('#ajustes');
    await pagina.keyboard.press('Enter');
    await pagina.keyboard.press('End');
    await pagina.keyboard.press('Enter');
    await ponte.chamado('verificar_cliente');
    await ponte.emitir('verificacao', { feito: 50 * MB, total: 200 * MB });
    assert.deepEqual(await dialogo(pagina), {
      aberto: true,
      texto: 'Conferindo os arquivos do multiplayer: 25%.',
      problemas: [],
      barra: 25,
      acao: null,
      fechar: 'Cancelar',
      foco: 'verificar-fechar',
    });
    segura.resolver(PROBLEMAS);
    await ponte.respondido('verificar_cliente');
    assert.deepEqual(await dialogo(pagina), {
      aberto: true,
      texto: '3 arquivos com problema. O reparo baixa 5,3 MB.',
      problemas: ['ArcaneMPClient.dll · faltando', 'Content/Paks/pak0.pak · alterado', 'scripts/init.lua · tamanho errado'],
      barra: null,
      acao: 'Reparar',
      fechar: 'Fechar',
      foco: 'verificar-acao',
    });
    assert.equal(ponte.contar('reparar_cliente'), 0);

    const reparo = ponte.segurar('reparar_cliente');
    await pagina.keyboard.press('Enter');
    await ponte.chamado('reparar_cliente');
    await ponte.emitir('instalacao', { fase: 'reparando', feito: 2 * MB, total: 5.25 * MB });
    await esperarIgual(async () => (await dialogo(pagina)).texto, 'Reparando: 2,0 de 5,3 MB.');
    assert.equal((await dialogo(pagina)).barra, 38);
    await ponte.emitir('instalacao', { fase: 'reparando', feito: 2 * MB, total: 5.25 * MB, nova_tentativa_em: 4 });
    await esperarIgual(async () => (await dialogo(pagina)).texto, 'Conexão caiu. Tentando de novo em 4 s…');
    // the main screen is not the repair's
    assert.equal(await pagina.evaluate(() => document.getElementById('progresso').hidden), true);
    reparo.resolver(null);
    await ponte.respondido('reparar_cliente');
    assert.deepEqual(await dialogo(pagina), {
      aberto: true,
      texto: 'Reparo concluído.',
      problemas: [],
      barra: null,
      acao: null,
      fechar: 'Fechar',
      foco: 'verificar-fechar',
    });
    await pagina.keyboard.press('Enter');
    await esperarValor(pagina, () => document.getElementById('janela-verificar').open, false);
    await esperarValor(pagina, () => document.activeElement.id, 'ajustes');
  });
});

test('all right, and a few failures: the full install offered, or another try', async () => {
  const casos = [
    [{ arquivos: 1, problemas: [], baixar: 0 }, null, 'Tudo certo: 1 arquivos conferidos.', null],
    [falha(0, 'sem_registro', 'Sem a lista dos arquivos (235 MB).'), null, 'Sem a lista dos arquivos (235 MB).', 'Instalar de novo'],
    [falha(0, 'jogo_aberto', 'O jogo está aberto.'), null, 'Não deu para conferir os arquivos. O jogo está aberto.', 'Tentar de novo'],
    [PROBLEMAS, falha(0, 'reinstalar', 'O arquivo mudou. Instale de novo (235 MB).'), 'O arquivo mudou. Instale de novo (235 MB).', 'Instalar de novo'],
    [PROBLEMAS, falha(0, 'reparo', 'A conexão caiu.'), 'O reparo parou. A conexão caiu.', 'Tentar de novo'],
    [PROBLEMAS, falha(0, 'cancelado', 'Reparo cancelado.'), 'Reparo cancelado. O que já foi consertado fica; o resto continua como estava.', 'Tentar de novo'],
  ];
  for (const [verificacao, reparo, texto, acao] of casos) {
    await comPagina({ respostas: { verificar_cliente: verificacao, reparar_cliente: reparo } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      await abrir(pagina);
      await ponte.respondido('verificar_cliente');
      if (reparo) {
        await pagina.click('#verificar-acao');
        await ponte.respondido('reparar_cliente');
      }
      const agora = await dialogo(pagina);
      assert.equal(agora.texto, texto);
      assert.equal(agora.acao, acao);
      if (acao === 'Tentar de novo') {
        await pagina.click('#verificar-acao');
        await ponte.chamado(reparo ? 'reparar_cliente' : 'verificar_cliente', 2);
      }
    });
  }
});

test('"Instalar de novo" closes the dialog and installs in the action column', async () => {
  await comPagina(
    { respostas: { verificar_cliente: falha(0, 'sem_registro', 'Sem a lista (235 MB).'), instalar_cliente: nunca } },
    async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      const antes = ponte.contar('instalar_cliente');
      await abrir(pagina);
      await ponte.respondido('verificar_cliente');
      await pagina.click('#verificar-acao');
      await ponte.chamado('instalar_cliente', antes + 1);
      assert.equal((await dialogo(pagina)).aberto, false);
      await esperarTela(pagina, { mensagem: 'Preparando o download do multiplayer…' });
    },
  );
});

test('closing the dialog while the check or the repair runs cancels it; a late answer changes nothing', async () => {
  for (const comando of ['verificar_cliente', 'reparar_cliente']) {
    await comPagina({ respostas: { verificar_cliente: PROBLEMAS, cancelar_instalacao: null } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      const segura = ponte.segurar(comando);
      await abrir(pagina);
      if (comando === 'reparar_cliente') {
        await ponte.respondido('verificar_cliente');
        await pagina.click('#verificar-acao');
      }
      await ponte.chamado(comando);
      await pagina.keyboard.press('Escape');
      await ponte.chamado('cancelar_instalacao');
      assert.equal((await dialogo(pagina)).aberto, false);
      segura.falhar(0, 'cancelado', 'Verificação cancelada.');
      await ponte.respondido(comando);
      assert.equal((await dialogo(pagina)).aberto, false);
      await esperarValor(pagina, () => document.activeElement.id, 'ajustes');
    });
  }
});

test('a game that closed as it opened offers the check; one that ran a while does not', async () => {
  for (const [rotulo, depoisMs, oferece] of [
    ['closed at once', 1000, true],
    ['closed after 25 s', 25000, false],
  ]) {
    await comPagina(
      {
        relogio: true,
        respostas: {
          situacao: situacao({ fila: { estado: 'reservada', servidor: 'principal' } }),
          abrir_jogo: { pid: 4321, jogo: 'C:/Jogos/Hogwarts Legacy' },
          verificar_cliente: { arquivos: 3, problemas: [], baixar: 0 },
        },
      },
      async ({ pagina, ponte }) => {
        await esperarTela(pagina, { primario: 'Entrar no castelo' });
        await pagina.click('#primario');
        await ponte.respondido('abrir_jogo');
        await pagina.clock.runFor(depoisMs);
        await ponte.emitir('jogo-fechou', { conectou: false, saiu: true });
        await esperarTela(pagina, { primario: 'Entrar na fila' });
        const extra = await pagina.evaluate(() => {
          const e = document.getElementById('terciario');
          return e.hidden ? null : e.textContent;
        });
        assert.equal(extra, oferece ? 'Verificar arquivos' : null, rotulo);
        if (oferece) {
          await pagina.click('#terciario');
          await ponte.respondido('verificar_cliente');
          assert.equal((await dialogo(pagina)).texto, 'Tudo certo: 3 arquivos conferidos.');
        }
      },
    );
  }
});
