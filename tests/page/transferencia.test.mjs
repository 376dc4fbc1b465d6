// What a download shows besides its sentence, on the page's clock: the wait before it tries
// again counted down each second (and told as no connection when the host never answered), and
// under the sentence its pace and time left, for the client's download, the launcher's update and
// the repair's fetches (in its dialog).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarIgual, esperarTela, esperarValor } from './ponte.mjs';

const MB = 1048576;
const TOTAL = 240 * MB;

const PROBLEMAS = { arquivos: 3, problemas: [{ caminho: 'ArcaneMPClient.dll', motivo: 'faltando' }], baixar: 5 * MB };

// Each download: how the page gets there (its command held), the event it draws, the element of
// its sentence and of the line under it.
const DOWNLOADS = [
  {
    nome: 'the client download',
    respostas: { cliente_instalado: false },
    comando: 'instalar_cliente',
    evento: 'instalacao',
    progresso: (feito, total) => ({ fase: 'baixando', feito, total }),
    frase: 'Baixando o multiplayer do Hogwarts Legacy:',
    sentenca: 'mensagem',
    linha: 'previsao',
  },
  {
    nome: 'the update download',
    respostas: { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' } },
    comando: 'instalar_atualizacao',
    evento: 'atualizacao',
    progresso: (feito, total) => ({ feito, total }),
    frase: 'Atualizando:',
    sentenca: 'mensagem',
    linha: 'previsao',
  },
  {
    nome: "the repair's download",
    respostas: { verificar_cliente: PROBLEMAS },
    chegar: async (pagina) => {
      await esperarTela(pagina, { primario: 'Entrar na fila' });
      await pagina.click('#ajustes');
      await pagina.click('#menu-verificar');
      await esperarValor(pagina, () => !document.getElementById('verificar-acao').hidden, true);
      await pagina.click('#verificar-acao');
    },
    comando: 'reparar_cliente',
    evento: 'instalacao',
    progresso: (feito, total) => ({ fase: 'reparando', feito, total }),
    frase: 'Reparando:',
    sentenca: 'verificar-texto',
    linha: 'verificar-previsao',
  },
];

const linhaDe = (pagina, download) =>
  pagina.evaluate((id) => {
    const linha = document.getElementById(id);
    return linha.hidden ? null : linha.textContent;
  }, download.linha);
const sentencaDe = (pagina, download) => pagina.evaluate((id) => document.getElementById(id).textContent, download.sentenca);

// Opens the page on the download, its command held, with the clock stopped.
async function noDownload(download, corpo) {
  const opcoes = {
    respostas: download.respostas,
    relogio: true,
    movimentoReduzido: true,
    preparar: (ponte) => ponte.segurar(download.comando),
  };
  await comPagina(opcoes, async ({ pagina, ponte, preparado }) => {
    if (download.chegar) await download.chegar(pagina, ponte);
    await ponte.chamado(download.comando);
    await pagina.clock.pauseAt((await pagina.evaluate(() => Date.now())) + 100);
    const emitir = (payload) => ponte.emitir(download.evento, payload);
    const previsao = () => linhaDe(pagina, download);
    const mensagem = () => sentencaDe(pagina, download);
    await corpo({ pagina, ponte, emitir, comando: preparado, previsao, mensagem });
  });
}

test('the wait before trying again counts down each second, and says so when no connection was ever made', async () => {
  for (const download of DOWNLOADS) {
    for (const [semConexao, comeco] of [
      [false, 'Conexão caiu. Tentando de novo'],
      [true, 'Não deu para conectar. Tentando de novo'],
    ]) {
      await noDownload(download, async ({ pagina, emitir, previsao, mensagem }) => {
        const rotulo = `${download.nome}, sem_conexao ${semConexao}`;
        await emitir({ ...download.progresso(50 * MB, TOTAL), nova_tentativa_em: 8, sem_conexao: semConexao });
        await esperarIgual(mensagem, `${comeco} em 8 s…`, rotulo);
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
          assert.equal(await mensagem(), esperado, `${rotulo}, +${ms} ms`);
        }
        assert.equal(await previsao(), null, 'no pace during a wait');
        // the dialog's text is a live region: its first wait is heard, not every second after it
        if (download.sentenca === 'verificar-texto') {
          const vivo = () => pagina.evaluate(() => document.getElementById('verificar-texto').getAttribute('aria-live'));
          assert.equal(await vivo(), 'off', rotulo);
          await emitir(download.progresso(51 * MB, TOTAL));
          assert.equal(await vivo(), 'polite', rotulo);
        }
      });
    }
  }
});

test('a countdown stops once its screen is gone: the download going on, or a pause', async () => {
  const download = DOWNLOADS[0];
  await noDownload(download, async ({ pagina, emitir, mensagem }) => {
    await emitir({ ...download.progresso(50 * MB, TOTAL), nova_tentativa_em: 8, sem_conexao: false });
    await pagina.clock.runFor(3000);
    assert.equal(await mensagem(), 'Conexão caiu. Tentando de novo em 5 s…');
    await emitir(download.progresso(51 * MB, TOTAL));
    await pagina.clock.runFor(9000);
    assert.equal(await mensagem(), 'Baixando o multiplayer do Hogwarts Legacy: 51 de 240 MB.');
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
    await noDownload(download, async ({ pagina, emitir, comando, previsao, mensagem }) => {
      let feito = 100 * MB;
      // events every 200 ms at 2 MiB/s; the pace as the player reads it after each
      const avancar = async (passos, porPasso = 0.4 * MB) => {
        const vistos = [];
        for (let i = 0; i < passos; i++) {
          await pagina.clock.runFor(200);
          feito += porPasso;
          await emitir(download.progresso(feito, TOTAL));
          vistos.push(await previsao());
        }
        return vistos;
      };
      await emitir(download.progresso(feito, TOTAL));
      const rotulo = download.nome;
      assert.ok((await mensagem()).startsWith(download.frase), rotulo);
      assert.deepEqual(await avancar(9), Array(9).fill(null), `${rotulo}: the first two seconds`);
      // 4 MiB in 2 s, 136 MiB left: 68 s, written to tens
      assert.deepEqual(await avancar(1), ['2,0 MB/s · faltam 1 min 10 s'], rotulo);
      assert.deepEqual((await avancar(40)).at(-1), '2,0 MB/s · falta 1 min', rotulo);

      // nothing arrives: the pace falls each second, then goes
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(), '819 KB/s · faltam 2 min 30 s', `${rotulo}: 3 s of a stall`);
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(), null, `${rotulo}: a whole window of it`);

      // a wait hides it, and after the wait it starts over
      await emitir({ ...download.progresso(feito, TOTAL), nova_tentativa_em: 2, sem_conexao: false });
      assert.equal(await previsao(), null, `${rotulo}: in the wait`);
      await pagina.clock.runFor(2000);
      await emitir(download.progresso(feito, TOTAL));
      assert.deepEqual(await avancar(9), Array(9).fill(null), `${rotulo}: two seconds after the wait`);
      assert.deepEqual(await avancar(1), ['2,0 MB/s · faltam 58 s'], rotulo);

      // without an announced length only the speed is said (the update's host may not send one)
      if (download.evento === 'atualizacao') {
        await pagina.clock.runFor(200);
        await emitir(download.progresso(feito + 0.4 * MB, null));
        assert.equal(await previsao(), '2,0 MB/s', `${rotulo}: no length`);
      }

      comando.falhar(0, download.evento === 'instalacao' ? 'instalacao' : 'launcher', 'Não foi.');
      await esperarValor(pagina, (id) => document.getElementById(id).classList.contains('erro'), true, download.sentenca);
      assert.equal(await previsao(), null, `${rotulo}: the failure's question`);
      await pagina.clock.runFor(3000);
      assert.equal(await previsao(), null, `${rotulo}: and after it`);
    });
  }
});
