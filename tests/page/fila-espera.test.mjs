// The wait in line as a fleet lives it: one follower per player (started for "aguardando" drawn
// from anywhere but the follower itself), the wait estimate under the queue sentence on the
// page's clock, and the calls that draw a player in the background back (`avisar`).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarTela, falha, situacao, TELA_FORA } from './ponte.mjs';

const ESPERA = (posicao) =>
  `Você está na fila: posição ${posicao}. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.`;
const MIN = 60_000;

const avisos = (ponte) => ponte.chamadas.filter((c) => c.nome === 'avisar').map((c) => c.args.motivo);

test('a follower is started for "aguardando" from every source but the follower while it follows', async () => {
  const casos = [
    {
      nome: "the join's answer",
      respostas: {},
      passos: async ({ pagina }) => {
        await esperarTela(pagina, TELA_FORA);
        await pagina.click('#primario');
      },
      seguidores: 1,
    },
    {
      nome: 'the situation, then four live pushes',
      respostas: { situacao: situacao({ fila: { estado: 'aguardando', posicao: 9 } }) },
      passos: async ({ pagina, ponte }) => {
        await esperarTela(pagina, { mensagem: ESPERA(9) });
        for (const posicao of [8, 8, 7, 6]) await ponte.emitir('fila', { estado: 'aguardando', posicao });
        await esperarTela(pagina, { mensagem: ESPERA(6) });
      },
      seguidores: 1,
    },
    {
      nome: 'a live "aguardando" after the page stopped its follower ("fora" came first)',
      respostas: { situacao: situacao({ fila: { estado: 'aguardando', posicao: 9 } }) },
      passos: async ({ pagina, ponte }) => {
        await esperarTela(pagina, { mensagem: ESPERA(9) });
        await ponte.emitir('fila', { estado: 'fora' });
        await ponte.emitir('fila', { estado: 'aguardando', posicao: 12 });
        await esperarTela(pagina, { mensagem: ESPERA(12) });
      },
      seguidores: 2,
    },
    {
      nome: 'the situation read after a leave that was not confirmed (the leave retired the follower)',
      respostas: {
        situacao: situacao({ fila: { estado: 'aguardando', posicao: 9 } }),
        sair_da_fila: falha(0, 'rede', 'O site não respondeu.'),
      },
      passos: async ({ pagina }) => {
        await esperarTela(pagina, { mensagem: ESPERA(9) });
        await pagina.click('#secundario');
        await esperarTela(pagina, { primario: 'Atualizar', erro: true });
        await pagina.click('#primario');
        await esperarTela(pagina, { mensagem: ESPERA(9) });
      },
      seguidores: 2,
    },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: caso.respostas }, async ({ pagina, ponte }) => {
      await caso.passos({ pagina, ponte });
      await ponte.emDia();
      assert.equal(ponte.contar('acompanhar_fila'), caso.seguidores, caso.nome);
    });
  }
});

// Stops the page's clock, then lets the held situation answer with "aguardando" at `posicao`: the
// first position is drawn at the stopped time, so the page's 15 s timer keeps a known phase.
async function pararRelogio(pagina, ponte, situacaoSegura, posicao) {
  await ponte.chamado('situacao');
  await pagina.clock.pauseAt((await pagina.evaluate(() => Date.now())) + 1000);
  situacaoSegura.resolver(situacao({ fila: { estado: 'aguardando', posicao } }));
}

// Draws the queue from the situation at `inicial` and then pushes each [minutes later, position]
// on the page's clock, returning the estimate shown after each step.
async function previsoes(pagina, ponte, passos) {
  const vistos = [];
  let agora = 0;
  for (const [minutos, posicao] of passos) {
    await pagina.clock.runFor(Math.round((minutos - agora) * MIN));
    agora = minutos;
    if (posicao !== null) {
      await ponte.emitir('fila', { estado: 'aguardando', posicao });
      await esperarTela(pagina, { mensagem: ESPERA(posicao) });
    }
    vistos.push(await pagina.evaluate(() => {
      const p = document.getElementById('previsao');
      return p.hidden ? null : p.textContent;
    }));
  }
  return vistos;
}

test('the wait estimate: two falls over two minutes, the recent rate, hidden on a rise or a stall', async () => {
  const casos = [
    {
      nome: 'one a minute from 10: shown at the second fall, then it follows the rate',
      passos: [[1, 9], [2, 8], [3, 7]],
      esperado: [null, 'Previsão: cerca de 8 min', 'Previsão: cerca de 7 min'],
    },
    {
      nome: 'two falls within a minute: shown once two minutes have passed, without a new state',
      passos: [[0.5, 9], [1, 8], [1.9, null], [2.1, null]],
      // at 2.1 min: 2 falls over 2.1 min, 8 to go
      esperado: [null, null, null, 'Previsão: cerca de 8 min'],
    },
    {
      nome: 'a fast line: under a minute',
      passos: [[1, 5], [2, 1]],
      esperado: [null, 'Previsão: menos de 1 min'],
    },
    {
      nome: 'a rise hides it and starts over',
      passos: [[1, 9], [2, 8], [3, 12], [4, 11], [5, 10]],
      esperado: [null, 'Previsão: cerca de 8 min', null, null, 'Previsão: cerca de 10 min'],
    },
    {
      nome: 'five minutes without a fall hide it, with no state in between',
      passos: [[1, 9], [2, 8], [6.9, null], [7.1, null]],
      // the page takes the estimate again every 15 s: at 6.75 min, 8 to go at 2 in 6.75 min
      esperado: [null, 'Previsão: cerca de 8 min', 'Previsão: cerca de 27 min', null],
    },
    {
      nome: 'the rate of the last ten minutes, not of the whole wait',
      // from 100, a fast start; after the stall only the falls of the last ten minutes count
      passos: [[1, 60], [11.5, 59], [12.5, 58], [13.5, 57]],
      esperado: [null, null, null, 'Previsão: cerca de 57 min'],
    },
  ];
  for (const caso of casos) {
    const inicial = caso.nome.startsWith('the rate') ? 100 : 10;
    await comPagina({ relogio: true, preparar: (ponte) => ponte.segurar('situacao') }, async ({ pagina, ponte, preparado }) => {
      await pararRelogio(pagina, ponte, preparado, inicial);
      await esperarTela(pagina, { mensagem: ESPERA(inicial), previsao: null }, caso.nome);
      assert.deepEqual(await previsoes(pagina, ponte, caso.passos), caso.esperado, caso.nome);
    });
  }
});

test('the estimate sits under the queue sentence and goes with the waiting screen', async () => {
  await comPagina({ relogio: true, preparar: (ponte) => ponte.segurar('situacao') }, async ({ pagina, ponte, preparado }) => {
    await pararRelogio(pagina, ponte, preparado, 10);
    await esperarTela(pagina, { mensagem: ESPERA(10) });
    await previsoes(pagina, ponte, [[1, 9], [2, 8]]);
    await esperarTela(pagina, { mensagem: ESPERA(8), previsao: 'Previsão: cerca de 8 min', secundario: 'Sair da fila' });
    const lugar = await pagina.evaluate(() => {
      const m = document.getElementById('mensagem').getBoundingClientRect();
      const p = document.getElementById('previsao').getBoundingClientRect();
      return { abaixo: p.top >= m.bottom - 1, visivel: p.height > 0 };
    });
    assert.deepEqual(lugar, { abaixo: true, visivel: true });

    // Another screen hides it, and the page's timer does not bring it back under that screen.
    await pagina.click('#secundario');
    await esperarTela(pagina, { mensagem: 'Matrícula em dia. Entre na fila para jogar.', previsao: null });
    await pagina.clock.runFor(MIN);
    await esperarTela(pagina, { previsao: null });
  });
});

test('avisar: the slot that opens the game, the queue dropping the player, the session ending', async () => {
  const naFila = { situacao: situacao({ fila: { estado: 'aguardando', posicao: 2 } }) };
  const casos = [
    { nome: 'slot arriving live', respostas: naFila, eventos: [['fila', { estado: 'reservada' }]], avisos: ['vez'] },
    { nome: 'dropped live', respostas: naFila, eventos: [['fila', { estado: 'fora' }]], avisos: ['fora'] },
    { nome: 'removed by the staff', respostas: naFila, eventos: [['fila', { estado: 'fora', motivo: 'removida' }]], avisos: ['fora'] },
    { nome: 'session ended', respostas: naFila, eventos: [['sessao-encerrada', null]], avisos: ['sessao'] },
    { nome: 'slot offered at start', respostas: { situacao: situacao({ fila: { estado: 'reservada' } }) }, eventos: [], avisos: [] },
    { nome: 'a new position', respostas: naFila, eventos: [['fila', { estado: 'aguardando', posicao: 1 }]], avisos: [] },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: caso.respostas }, async ({ pagina, ponte }) => {
      const primeira = caso.respostas === naFila ? ESPERA(2) : 'A sua vaga no castelo saiu!';
      await esperarTela(pagina, { mensagem: primeira }, caso.nome);
      for (const [evento, payload] of caso.eventos) await ponte.emitir(evento, payload);
      await ponte.emDia();
      assert.deepEqual(avisos(ponte), caso.avisos, caso.nome);
    });
  }
  // The player leaving the line is no drop.
  await comPagina({ respostas: naFila }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { mensagem: ESPERA(2) });
    await pagina.click('#secundario');
    await ponte.respondido('sair_da_fila');
    assert.deepEqual(avisos(ponte), []);
  });
});
