// What a download shows besides its sentence, on the page's clock: the wait before it tries
// again counted down each second (and told as no connection when the host never answered), and
// under the sentence its pace and time left, for the client's download and the launcher's update.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarTela, esperarValor } from './ponte.mjs';

const MB = 1048576;
const TOTAL = 240 * MB;

const DOWNLOADS = [
  {
    nome: 'the client download',
    respostas: { cliente_instalado: false },
    comando: 'instalar_cliente',
    evento: 'instalacao',
    progresso: (feito, total) => ({ fase: 'baixando', feito, total }),
    frase: 'Baixando o multiplayer do Hogwarts Legacy:',
  },
  {
    nome: 'the update download',
    respostas: { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' } },
    comando: 'instalar_atualizacao',
    evento: 'atualizacao',
    progresso: (feito, total) => ({ feito, total }),
    frase: 'Atualizando:',
  },
];

const previsao = (pagina) =>
  pagina.evaluate(() => {
    const linha = document.getElementById('previsao');
    return linha.hidden ? null : linha.textContent;
  });
const mensagem = (pagina) => pagina.evaluate(() => document.getElementById('mensagem').textContent);

// Opens the page on the download, its command held, with the clock stopped.
async function noDownload(download, corpo) {
  const opcoes = {
    respostas: download.respostas,
    relogio: true,
    movimentoReduzido: true,
    preparar: (ponte) => ponte.segurar(download.comando),
  };
  await comPagina(opcoes, async ({ pagina, ponte, preparado }) => {
    await ponte.chamado(download.comando);
    await pagina.clock.pauseAt((await pagina.evaluate(() => Date.now())) + 100);
    const emitir = (payload) => ponte.emitir(download.evento, payload);
    await corpo({ pagina, ponte, emitir, comando: preparado });
  });
}

test('the wait before trying again counts down each second, and says so when no connection was ever made', async () => {
  for (const download of DOWNLOADS) {
    for (const [semConexao, comeco] of [
      [false, 'Conexão caiu. Tentando de novo'],
      [true, 'Não deu para conectar. Tentando de novo'],
    ]) {
      await noDownload(download, async ({ pagina, emitir }) => {
        const rotulo = `${download.nome}, sem_conexao ${semConexao}`;
        await emitir({ ...download.progresso(50 * MB, TOTAL), nova_tentativa_em: 8, sem_conexao: semConexao });
        await esperarValor(pagina, () => document.getElementById('mensagem').textContent, `${comeco} em 8 s…`, undefined, rotulo);
        // [clock moved by, message then]
        const passos = [
          [999, `${comeco} em 8 s…`],
          [1, `${comeco} em 7 s…`],
          [1000, `${comeco} em 6 s…`],
          [5000, `${comeco} em 1 s…`],
          [1000, `${comeco}…`],
          [5000, `${comeco}…`],
        ];
        for (const [ms, esperado] of passos) {
          await pagina.clock.runFor(ms);
          assert.equal(await mensagem(pagina), esperado, `${rotulo}, +${ms} ms`);
        }
        assert.equal(await previsao(pagina), null, 'no pace during a wait');
      });
    }
  }
});

test('a countdown stops once its screen is gone: the download going on, or a pause', async () => {
  const download = DOWNLOADS[0];
  await noDownload(download, async ({ pagina, emitir }) => {
    await emitir({ ...download.progresso(50 * MB, TOTAL), nova_tentativa_em: 8, sem_conexao: false });
    await pagina.clock.runFor(3000);
    assert.equal(await mensagem(pagina), 'Conexão caiu. Tentando de novo em 5 s…');
    await emitir(download.progresso(51 * MB, TOTAL));
    await pagina.clock.runFor(9000);
    assert.equal(await mensagem(pagina), 'Baixando o multiplayer do Hogwarts Legacy: 51 de 240 MB.');
  });
  await noDownload(download, async ({ pagina, emitir, comando }) => {
    await emitir({ ...download.progresso(50 * MB, TOTAL), nova_tentativa_em: 4, sem_conexao: true });
    comando.falhar(0, 'cancelado', 'Download pausado.');
    await esperarTela(pagina, { mensagem: 'Download pausado. Ao continuar, ele retoma de onde parou.', primario: 'Continuar' });
    await pagina.clock.runFor(5000);
    await esperarTela(pagina, { mensagem: 'Download pausado. Ao continuar, ele retoma de onde parou.', progresso: null });
  });
});

test('the pace under the sentence: silent for two seconds, from the last seconds, hidden in a wait and after', async () => {
  for (const download of DOWNLOADS) {
    await noDownload(download, async ({ pagina, emitir, comando }) => {
      let feito = 100 * MB;
      // events every 200 ms at 2 MiB/s; the pace as the player reads it after each
      const avancar = async (passos, porPasso = 0.4 * MB) => {
        const vistos = [];
        for (let i = 0; i < passos; i++) {
          await pagina.clock.runFor(200);
          feito += porPasso;
          await emitir(download.progresso(feito, TOTAL));
          vistos.push(await previsao(pagina));
        }
        return vistos;
      };
      await emitir(download.progresso(feito, TOTAL));
      const rotulo = download.nome;
      assert.ok((await mensagem(pagina)).startsWith(download.frase), rotulo);
      assert.deepEqual(await avancar(9), Array(9).fill(null), `${rotulo}: the first two seconds`);
      // 4 MiB in 2 s, 136 MiB left: 68 s, written to tens
      assert.deepEqual(await avancar(1), ['2,0 MB/s · faltam 1 min 10 s'], rotulo);
      assert.deepEqual((await avancar(40)).at(-1), '2,0 MB/s · falta 1 min', rotulo);

      // nothing arrives: the pace falls each second, then goes
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(pagina), '819 KB/s · faltam 2 min 30 s', `${rotulo}: 3 s of a stall`);
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(pagina), null, `${rotulo}: a whole window of it`);

      // a wait hides it, and after the wait it starts over
      await emitir({ ...download.progresso(feito, TOTAL), nova_tentativa_em: 2, sem_conexao: false });
      assert.equal(await previsao(pagina), null, `${rotulo}: in the wait`);
      await pagina.clock.runFor(2000);
      await emitir(download.progresso(feito, TOTAL));
      assert.deepEqual(await avancar(9), Array(9).fill(null), `${rotulo}: two seconds after the wait`);
      assert.deepEqual(await avancar(1), ['2,0 MB/s · faltam 58 s'], rotulo);

      // without an announced length only the speed is said (the update's host may not send one)
      if (download.evento === 'atualizacao') {
        await pagina.clock.runFor(200);
        await emitir(download.progresso(feito + 0.4 * MB, null));
        assert.equal(await previsao(pagina), '2,0 MB/s', `${rotulo}: no length`);
      }

      comando.falhar(0, download.evento === 'instalacao' ? 'instalacao' : 'launcher', 'Não foi.');
      await esperarValor(pagina, () => document.getElementById('mensagem').classList.contains('erro'), true);
      assert.equal(await previsao(pagina), null, `${rotulo}: the failure's question`);
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(pagina), null, `${rotulo}: and after it`);
    });
  }
});
