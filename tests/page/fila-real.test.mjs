// The queue road drawn from the launcher's real answers: respostas/fila.json holds what the
// headless launcher answered and pushed against the stand-in site (tests/queue writes it and
// checks it still matches), so these tests show the page draws the shapes the native side sends,
// not only the scripted ones.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { comPagina, esperarTela, falha, texto } from './ponte.mjs';

const R = JSON.parse(readFileSync(new URL('./respostas/fila.json', import.meta.url), 'utf8'));
const erro = (e) => falha(e.status, e.codigo, e.mensagem);

const ESPERA = (posicao) =>
  `Você está na fila: posição ${posicao}. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.`;
const HINT = ' Para ir a outro servidor, escolha-o no topo (a vaga é liberada).';
const SESSAO = 'A sua sessão no launcher acabou. Entre com o Discord da sua matrícula para jogar.';

test('the real answers carry no ticket and no client link', () => {
  const texto = JSON.stringify(R);
  assert.equal(texto.includes('ingresso'), false);
  assert.equal(texto.includes('link'), false);
});

test('real road: out of the queue, join, live position, slot by itself, game starts', async () => {
  await comPagina({ respostas: { situacao: R.situacao_fora, entrar_na_fila: R.entrar_na_fila } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, {
      mensagem: 'Matrícula em dia. Entre na fila para jogar.',
      primario: 'Entrar na fila',
      secundario: 'Fechar',
    });
    assert.equal(await texto(pagina, '#conta-nome'), '@jogador');
    const botoes = await pagina.evaluate(() => [...document.querySelectorAll('#servidores button')].map((b) => b.textContent));
    assert.deepEqual(botoes, ['Castelo', 'Teste']);

    await pagina.click('#primario');
    await esperarTela(pagina, { mensagem: ESPERA(R.entrar_na_fila.posicao), secundario: 'Sair da fila' });
    await ponte.chamado('acompanhar_fila');

    await ponte.emitir('fila', R.fila_posicao);
    await esperarTela(pagina, { mensagem: ESPERA(R.fila_posicao.posicao), secundario: 'Sair da fila' });
    await ponte.emDia();
    assert.equal(ponte.contar('acompanhar_fila'), 1, 'the follower that sent the position is left alone');

    const jogo = ponte.segurar('abrir_jogo');
    await ponte.emitir('fila', R.fila_reservada);
    await esperarTela(pagina, { mensagem: 'A sua vaga no castelo saiu! Abrindo o jogo…', girando: true, primario: null });
    jogo.resolver({ pid: 1, jogo: null });
    await ponte.respondido('abrir_jogo');
    assert.deepEqual(ponte.nomes().slice(-3), ['acompanhar_fila', 'parar_fila', 'abrir_jogo']);
  });
});

test('real road: leaving the queue draws the answer', async () => {
  const respostas = { situacao: R.situacao_fora, entrar_na_fila: R.entrar_na_fila, sair_da_fila: R.sair_da_fila };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Entrar na fila' });
    await pagina.click('#primario');
    await esperarTela(pagina, { secundario: 'Sair da fila' });
    await pagina.click('#secundario');
    await ponte.respondido('sair_da_fila');
    await esperarTela(pagina, {
      mensagem: 'Matrícula em dia. Entre na fila para jogar.',
      erro: false,
      primario: 'Entrar na fila',
      secundario: 'Fechar',
    });
    assert.equal(ponte.contar('parar_fila') >= 1, true);
  });
});

test('real situations: a slot held after the game, and no queue state at all', async () => {
  const casos = [
    {
      nome: 'reconexao with two servers',
      situacao: R.situacao_reconexao,
      tela: {
        mensagem: `A sua vaga no castelo no servidor principal está guardada por alguns minutos.${HINT}`,
        primario: 'Voltar ao castelo',
        secundario: 'Liberar a vaga',
      },
    },
    {
      nome: 'no fila',
      situacao: R.situacao_sem_fila,
      tela: { mensagem: 'Matrícula em dia. Entre na fila para jogar.', primario: 'Entrar na fila' },
    },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: { situacao: caso.situacao } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, caso.tela, caso.nome);
      assert.equal(ponte.contar('abrir_jogo'), 0, caso.nome);
    });
  }
});

test('real refusals: the site refuses the join, the key is gone, the session ends live', async () => {
  await comPagina({ respostas: { situacao: R.situacao_fora, entrar_na_fila: erro(R.entrar_recusado) } }, async ({ pagina }) => {
    await esperarTela(pagina, { primario: 'Entrar na fila' });
    await pagina.click('#primario');
    await esperarTela(pagina, { mensagem: R.entrar_recusado.mensagem, erro: true, primario: 'Atualizar', secundario: 'Fechar' });
  });
  await comPagina({ respostas: { situacao: R.situacao_fora, entrar_na_fila: erro(R.entrar_sem_conta) } }, async ({ pagina }) => {
    await esperarTela(pagina, { primario: 'Entrar na fila' });
    await pagina.click('#primario');
    await esperarTela(pagina, { mensagem: SESSAO, primario: 'Entrar com Discord', secundario: 'Fechar' });
  });
  await comPagina({ respostas: { situacao: erro(R.situacao_sem_conta) } }, async ({ pagina }) => {
    await esperarTela(pagina, { mensagem: SESSAO, primario: 'Entrar com Discord' });
  });
  await comPagina({ respostas: { situacao: R.situacao_fora, entrar_na_fila: R.entrar_na_fila } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Entrar na fila' });
    await pagina.click('#primario');
    await ponte.chamado('acompanhar_fila');
    await ponte.emitir('sessao-encerrada', R.sessao_encerrada);
    await esperarTela(pagina, { mensagem: SESSAO, primario: 'Entrar com Discord', secundario: 'Fechar' });
  });
});
