// What a screen reader hears without the player moving the focus: each screen's text once, a new
// queue position, a reserved slot, the install and the update at each 10 %, and errors in the
// assertive region, again when the same error comes twice.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { anuncios, comPagina, esperarIgual, esperarTela, falha, situacao, TELA_FORA } from './ponte.mjs';

const MB = 1048576;
const ESPERA = 'Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.';

// Waits until the announcers have said `esperado` after the first `desde` announcements.
function ouvir(pagina, desde, esperado) {
  return esperarIgual(async () => (await anuncios(pagina)).slice(desde), esperado, 'anúncios');
}

test('the regions: one polite, one assertive, both atomic and out of sight', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const regioes = await pagina.evaluate(() =>
      ['anuncio', 'anuncio-erro'].map((id) => {
        const e = document.getElementById(id);
        const caixa = e.getBoundingClientRect();
        return [e.getAttribute('role'), e.getAttribute('aria-live'), e.getAttribute('aria-atomic'), caixa.width <= 1 && caixa.height <= 1];
      }),
    );
    assert.deepEqual(regioes, [
      ['status', 'polite', 'true', true],
      ['alert', 'assertive', 'true', true],
    ]);
  });
});

test('start-up, the queue with new positions only, and the slot that opens the game', async () => {
  await comPagina({}, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    await ouvir(pagina, 0, [
      ['polido', 'Procurando atualização…'],
      ['polido', 'Consultando a sua matrícula…'],
      ['polido', 'Matrícula em dia. Entre na fila para jogar.'],
    ]);
    await pagina.click('#primario');
    await ponte.chamado('acompanhar_fila');
    for (const estado of [
      { estado: 'aguardando', posicao: 4 }, // the same position: nothing new
      { estado: 'aguardando', posicao: 3 },
      { estado: 'aguardando' }, // no position: nothing to say
      { estado: 'aguardando', posicao: 1 },
      { estado: 'reservada' },
    ]) {
      await ponte.emitir('fila', estado);
    }
    await esperarTela(pagina, { primario: 'Fechar' });
    await ouvir(pagina, 3, [
      ['polido', 'Entrando na fila…'],
      ['polido', `Você está na fila: posição 4. ${ESPERA}`],
      ['polido', 'Agora você está na posição 3 da fila.'],
      ['polido', 'Agora você está na posição 1 da fila.'],
      ['polido', 'A sua vaga no castelo saiu! Abrindo o jogo…'],
      [
        'polido',
        'O jogo está abrindo. O multiplayer (ArcaneMP) prepara o Hogwarts Legacy e entra no castelo sozinho. O launcher fecha assim que o jogo abrir.',
      ],
    ]);
  });
});

test('a slot found at start is offered aloud', async () => {
  await comPagina({ respostas: { situacao: situacao({ fila: { estado: 'reservada' } }) } }, async ({ pagina }) => {
    await esperarTela(pagina, { primario: 'Entrar no castelo' });
    await ouvir(pagina, 2, [['polido', 'A sua vaga no castelo saiu!']]);
  });
});

test('the client install at each 10 % of each phase, then its failure in the assertive region', async () => {
  await comPagina({ respostas: { cliente_instalado: false } }, async ({ pagina, ponte }) => {
    const instalacao = ponte.segurar('instalar_cliente');
    await ponte.chamado('instalar_cliente');
    const eventos = [
      ['baixando', 0, 300],
      ['baixando', 15, 300], // 5 %
      ['baixando', 36, 300], // 12 %
      ['baixando', 57, 300], // 19 %
      ['baixando', 141, 300], // 47 %: heard as 40 %, the steps jumped over are not
      ['baixando', 150, 300], // 50 %
      ['baixando', 300, 300],
      ['conferindo', 300, 300],
      ['conferindo', 300, 300],
      ['extraindo', 90, 300], // 30 %
      ['extraindo', 297, 300], // 99 %: 90 %
    ];
    for (const [fase, feito, total] of eventos) await ponte.emitir('instalacao', { fase, feito: feito * MB, total: total * MB });
    await esperarTela(pagina, { progresso: 99, secundario: 'Cancelar' });
    instalacao.falhar(0, 'instalacao', 'O arquivo baixado não confere.');
    await esperarTela(pagina, { primario: 'Tentar de novo' });
    await ouvir(pagina, 1, [
      ['polido', 'Preparando o download do multiplayer…'],
      ['polido', 'Download do multiplayer 10% concluído.'],
      ['polido', 'Download do multiplayer 40% concluído.'],
      ['polido', 'Download do multiplayer 50% concluído.'],
      ['polido', 'Download do multiplayer 100% concluído.'],
      ['polido', 'Conferindo o arquivo baixado…'],
      ['polido', 'Instalação do multiplayer 30% concluída.'],
      ['polido', 'Instalação do multiplayer 90% concluída.'],
      ['erro', 'A instalação do multiplayer parou. O arquivo baixado não confere.'],
    ]);

    // trying again starts the steps over
    const deNovo = ponte.segurar('instalar_cliente');
    await pagina.click('#primario');
    await ponte.chamado('instalar_cliente', 2);
    await ponte.emitir('instalacao', { fase: 'baixando', feito: 100 * MB, total: 300 * MB });
    deNovo.resolver(null);
    await esperarTela(pagina, TELA_FORA);
    await ouvir(pagina, 10, [
      ['polido', 'Preparando o download do multiplayer…'],
      ['polido', 'Download do multiplayer 30% concluído.'],
      ['polido', 'Consultando a sua matrícula…'],
      ['polido', 'Matrícula em dia. Entre na fila para jogar.'],
    ]);
  });
});

test('the launcher update at each 10 %', async () => {
  await comPagina(
    { respostas: { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' } }, preparar: (ponte) => ponte.segurar('instalar_atualizacao') },
    async ({ pagina, ponte }) => {
      await ponte.chamado('instalar_atualizacao');
      for (const feito of [1, 2, 5, 11]) await ponte.emitir('atualizacao', { feito: feito * MB, total: 12 * MB });
      await esperarTela(pagina, { progresso: 92 });
      await ouvir(pagina, 1, [
        ['polido', 'Atualizando para a versão 0.6.0…'],
        ['polido', 'Atualização do launcher 10% concluída.'],
        ['polido', 'Atualização do launcher 40% concluída.'],
        ['polido', 'Atualização do launcher 90% concluída.'],
      ]);
    },
  );
});

test('errors are assertive, and the same error twice is heard twice', async () => {
  await comPagina({ respostas: { situacao: falha(0, 'rede', 'O site não respondeu.') } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Tentar de novo', erro: true });
    await pagina.click('#primario');
    await ponte.respondido('situacao', 2);
    await esperarTela(pagina, { primario: 'Tentar de novo', erro: true });
    await ouvir(pagina, 1, [
      ['polido', 'Consultando a sua matrícula…'],
      ['erro', 'A sua matrícula não carregou. O site não respondeu.'],
      ['polido', 'Consultando a sua matrícula…'],
      ['erro', 'A sua matrícula não carregou. O site não respondeu.'],
    ]);
  });
});
