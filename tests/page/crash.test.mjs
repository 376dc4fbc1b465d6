// The crash-report dialog: looking for crashes, the list and its first ticked box, the send
// button, batches with their texts and failures, progress in MB, and when it may close.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { comPagina, esperarIgual, esperarTela, falha, TELA_FORA } from './ponte.mjs';

const MB = 1048576;
// 5 March 2025, 14:03 and 9 March 2025, 23:59 in São Paulo (the tests' time zone)
const QUANDO_1 = Date.UTC(2025, 2, 5, 17, 3);
const QUANDO_2 = Date.UTC(2025, 2, 10, 2, 59);
const NOME_1 = '5 de mar, 14:03';
const NOME_2 = '9 de mar, 23:59';

const CRASHES = [
  { id: 'UECC-Windows-AAA', quando: QUANDO_1, erro: 'Fatal error: acesso inválido', enviado: false },
  { id: 'UECC-Windows-BBB', quando: 0, erro: null, enviado: false },
  { id: 'UECC-Windows-CCC', quando: QUANDO_2, erro: null, enviado: true },
];

const OBRIGADO = 'Obrigado! A staff vai dar uma olhada.';

function dialogo(pagina) {
  return pagina.evaluate(() => {
    const porId = (id) => document.getElementById(id);
    return {
      aberto: porId('janela-crash').open,
      texto: porId('crash-texto').textContent,
      itens: [...document.querySelectorAll('#crash-itens input')].map((c) => ({
        id: c.id,
        valor: c.value,
        rotulo: c.labels[0].textContent,
        marcado: c.checked,
        ativo: !c.disabled,
      })),
      lista: !porId('crash-lista').hidden,
      campo: !porId('crash-campo').hidden,
      enviar: porId('crash-enviar').hidden ? null : `${porId('crash-enviar').textContent}${porId('crash-enviar').disabled ? ' (desativado)' : ''}`,
      fechar: `${porId('crash-fechar').textContent}${porId('crash-fechar').disabled ? ' (desativado)' : ''}`,
      x: !porId('crash-x').disabled,
      nota: !porId('crash-nota').disabled,
      msg: porId('crash-msg').textContent,
      estilo: porId('crash-msg').classList.contains('erro') ? 'erro' : porId('crash-msg').classList.contains('ok') ? 'ok' : null,
      progresso: porId('crash-progresso').hidden ? null : Number(porId('crash-progresso').getAttribute('aria-valuenow')),
      foco: document.activeElement?.id || null,
    };
  });
}

function esperarDialogo(pagina, esperado, rotulo) {
  const chaves = Object.keys(esperado);
  const recorte = async () => Object.fromEntries(Object.entries(await dialogo(pagina)).filter(([k]) => chaves.includes(k)));
  return esperarIgual(recorte, esperado, rotulo);
}

async function abrir(pagina) {
  await esperarTela(pagina, TELA_FORA);
  await pagina.click('#ajustes');
  await pagina.click('#menu-crash');
}

test('opening the dialog: searching, then a read error, no crashes, or the list', async () => {
  const casos = [
    [falha(0, 'launcher', 'Acesso negado.'), 'Não deu para ler a pasta de crashes. Acesso negado.'],
    [[], 'Nenhum crash no computador. Quando o jogo fechar com erro, o relatório aparece aqui.'],
  ];
  for (const [resposta, textoFinal] of casos) {
    await comPagina({}, async ({ pagina, ponte }) => {
      const leitura = ponte.segurar('crashes');
      await abrir(pagina);
      await esperarDialogo(pagina, {
        aberto: true,
        texto: 'Procurando os crashes do jogo…',
        lista: false,
        campo: false,
        enviar: null,
        fechar: 'Cancelar',
        progresso: null,
        msg: '',
      });
      assert.equal(await pagina.isVisible('#ajustes-menu'), false, 'the menu closes');
      leitura.resolver(resposta);
      await esperarDialogo(pagina, { texto: textoFinal, lista: false, campo: false, enviar: null }, textoFinal);
    });
  }
});

test('the list: names, errors and markers, the first unsent crash ticked and focused, the send button', async () => {
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina }) => {
    await abrir(pagina);
    await esperarDialogo(pagina, {
      texto: 'Marque um ou mais crashes. O mais recente costuma ser o de agora.',
      itens: [
        { id: 'crash-0', valor: 'UECC-Windows-AAA', rotulo: `${NOME_1} · Fatal error: acesso inválido`, marcado: true, ativo: true },
        { id: 'crash-1', valor: 'UECC-Windows-BBB', rotulo: 'UECC-Windows-BBB', marcado: false, ativo: true },
        { id: 'crash-2', valor: 'UECC-Windows-CCC', rotulo: `${NOME_2}enviado`, marcado: false, ativo: true },
      ],
      lista: true,
      campo: true,
      enviar: 'Enviar',
      msg: '',
      foco: 'crash-0',
    });
    await pagina.check('#crash-1');
    await esperarDialogo(pagina, { enviar: 'Enviar 2 crashes' });
    await pagina.uncheck('#crash-0');
    await pagina.uncheck('#crash-1');
    await esperarDialogo(pagina, { enviar: 'Enviar (desativado)' });
  });
});

test('every crash already sent: the first is ticked and shows the marker', async () => {
  const todos = CRASHES.map((c) => ({ ...c, enviado: true }));
  await comPagina({ respostas: { crashes: todos } }, async ({ pagina }) => {
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0', enviar: 'Enviar' });
    const itens = (await dialogo(pagina)).itens;
    assert.deepEqual(itens.map((i) => i.marcado), [true, false, false]);
    assert.equal(itens[0].rotulo, `${NOME_1} · Fatal error: acesso inválidoenviado`);
    assert.equal(await pagina.locator('#crash-itens .crash__enviado').count(), 3);
  });
});

test('not signed in: the send button stays disabled and the notice asks to sign in', async () => {
  await comPagina({ respostas: { tem_conta: false, crashes: CRASHES } }, async ({ pagina }) => {
    await esperarTela(pagina, { primario: 'Entrar com Discord' });
    await pagina.click('#ajustes');
    await pagina.click('#menu-crash');
    await esperarDialogo(pagina, {
      enviar: 'Enviar (desativado)',
      msg: 'Entre com o Discord no launcher para mandar o crash.',
      estilo: 'erro',
    });
    await pagina.check('#crash-1');
    await esperarDialogo(pagina, { enviar: 'Enviar 2 crashes (desativado)' });
  });
});

test('a batch that ends well: texts for new and repeated reports, note cleared, "Fechar" focused', async () => {
  const casos = [
    [[false], 'Crash enviado. Obrigado! A staff vai dar uma olhada.'],
    [[true], 'Esse crash já tinha sido enviado. A staff já está com ele.'],
    [[false, false], `2 crashes enviados. ${OBRIGADO}`],
    [[false, true, false], `3 crashes enviados (1 já tinha ido). ${OBRIGADO}`],
    [[true, true], `2 crashes enviados (2 já tinham ido). ${OBRIGADO}`],
  ];
  for (const [respostas, mensagem] of casos) {
    await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
      ponte.proxima('enviar_crash', ...respostas);
      await abrir(pagina);
      await esperarDialogo(pagina, { foco: 'crash-0' });
      for (let i = 1; i < respostas.length; i++) await pagina.check(`#crash-${i}`);
      await pagina.fill('#crash-nota', 'Abri o inventário.');
      await pagina.click('#crash-enviar');
      await esperarDialogo(
        pagina,
        { msg: mensagem, estilo: 'ok', enviar: null, fechar: 'Fechar', foco: 'crash-fechar', progresso: null, nota: true, x: true },
        mensagem,
      );
      assert.equal(await pagina.inputValue('#crash-nota'), '');
      const enviados = ponte.chamadas.filter((c) => c.nome === 'enviar_crash').map((c) => c.args);
      assert.deepEqual(
        enviados,
        CRASHES.slice(0, respostas.length).map((c) => ({ id: c.id, nota: 'Abri o inventário.' })),
      );
      // every crash sent now carries the marker, besides the third, which had it already
      assert.equal(await pagina.locator('#crash-itens .crash__enviado').count(), Math.min(respostas.length + 1, 3), mensagem);
    });
  }
});

test('a batch of three whose second upload fails: one of three sent, the second named, two left ticked', async () => {
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
    ponte.proxima('enviar_crash', false, falha(413, 'grande', 'O arquivo passou do limite.'));
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0' });
    await pagina.check('#crash-1');
    await pagina.check('#crash-2');
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, {
      msg: '1 de 3 enviados. O de UECC-Windows-BBB não foi. O arquivo passou do limite.',
      estilo: 'erro',
      progresso: null,
      enviar: 'Enviar 2 crashes',
      fechar: 'Cancelar',
      x: true,
      nota: true,
    });
    const itens = (await dialogo(pagina)).itens;
    assert.deepEqual(itens.map((i) => [i.marcado, i.ativo]), [[false, true], [true, true], [true, true]]);
    assert.ok(itens[0].rotulo.endsWith('enviado'), 'the first one shows the marker');
    assert.ok(!itens[1].rotulo.endsWith('enviado'));

    // pressing again sends only what is left
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, { msg: `2 crashes enviados. ${OBRIGADO}`, estilo: 'ok' });
    assert.deepEqual(
      ponte.chamadas.filter((c) => c.nome === 'enviar_crash').map((c) => c.args.id),
      ['UECC-Windows-AAA', 'UECC-Windows-BBB', 'UECC-Windows-BBB', 'UECC-Windows-CCC'],
    );
  });
});

test('a single crash that fails and a 401 in the middle of a batch', async () => {
  await comPagina({ respostas: { crashes: CRASHES, enviar_crash: falha(0, 'sem_crash', 'O crash não existe mais.') } }, async ({ pagina }) => {
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0' });
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, { msg: 'O crash não foi enviado. O crash não existe mais.', estilo: 'erro', enviar: 'Enviar' });
  });
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
    ponte.proxima('enviar_crash', false, falha(401, 'nao_autenticado', 'Entre de novo.'));
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0' });
    await pagina.check('#crash-1');
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, {
      msg: '1 de 2 enviados. A sua sessão no launcher acabou: entre com o Discord de novo e tente outra vez.',
      estilo: 'erro',
      enviar: 'Enviar (desativado)',
      progresso: null,
    });
    assert.deepEqual((await dialogo(pagina)).itens.map((i) => i.marcado), [false, true, false]);
    await esperarTela(pagina, {
      mensagem: 'A sua sessão no launcher acabou. Entre com o Discord da sua matrícula para jogar.',
      primario: 'Entrar com Discord',
    });
  });
});

test('during a batch the dialog is locked, Escape is refused, and progress is told in MB', async () => {
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
    const primeiro = ponte.segurar('enviar_crash');
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0' });
    await pagina.check('#crash-1');
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, {
      msg: 'Crash 1 de 2: juntando os arquivos…',
      progresso: 0,
      enviar: 'Enviar 2 crashes (desativado)',
      fechar: 'Cancelar (desativado)',
      x: false,
      nota: false,
    });
    assert.deepEqual((await dialogo(pagina)).itens.map((i) => i.ativo), [false, false, false]);

    const passos = [
      [{ feito: 1.5 * MB, total: 3 * MB }, 'Crash 1 de 2: 1,5 de 3,0 MB.', 25],
      [{ feito: 3 * MB, total: 3 * MB }, 'Crash 1 de 2: esperando o site confirmar…', 50],
    ];
    for (const [evento, msg, progresso] of passos) {
      await ponte.emitir('crash-envio', evento);
      await esperarDialogo(pagina, { msg, progresso }, msg);
    }

    // Escape while the batch runs; what the dialog draws next is still drawn in an open dialog
    await pagina.keyboard.press('Escape');
    await pagina.keyboard.press('Escape');
    const segundo = ponte.segurar('enviar_crash');
    primeiro.resolver(false);
    await ponte.respondido('enviar_crash');
    await esperarDialogo(pagina, { msg: 'Crash 2 de 2: juntando os arquivos…', aberto: true }, 'Escape during a batch');
    await ponte.emitir('crash-envio', { feito: 0.25 * MB, total: 2 * MB });
    await esperarDialogo(pagina, { msg: 'Crash 2 de 2: 0,3 de 2,0 MB.', progresso: 56, aberto: true });
    segundo.resolver(false);
    await esperarDialogo(pagina, { msg: `2 crashes enviados. ${OBRIGADO}`, foco: 'crash-fechar', aberto: true });

    await pagina.keyboard.press('Escape');
    await esperarDialogo(pagina, { aberto: false, foco: 'ajustes' });
  });
});

test('a single upload shows "Enviando:" and the dialog closes by its buttons, focus back on the report button', async () => {
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
    const envio = ponte.segurar('enviar_crash');
    await abrir(pagina);
    await esperarDialogo(pagina, { foco: 'crash-0' });
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, { msg: 'Juntando os arquivos do crash…', progresso: 0 });
    await ponte.emitir('crash-envio', { feito: 0.5 * MB, total: 2 * MB });
    await esperarDialogo(pagina, { msg: 'Enviando: 0,5 de 2,0 MB.', progresso: 25 });
    await ponte.emitir('crash-envio', { feito: 0, total: 0 });
    await esperarDialogo(pagina, { msg: 'esperando o site confirmar…', progresso: 0 });
    envio.resolver(false);
    await esperarDialogo(pagina, { msg: 'Crash enviado. Obrigado! A staff vai dar uma olhada.' });
    await pagina.click('#crash-fechar');
    await esperarDialogo(pagina, { aberto: false, foco: 'ajustes' });

    // reopening starts from the search again; the close icon closes too
    await pagina.click('#ajustes');
    await pagina.click('#menu-crash');
    await esperarDialogo(pagina, { aberto: true, fechar: 'Cancelar', msg: '', enviar: 'Enviar' });
    await pagina.click('#crash-x');
    await esperarDialogo(pagina, { aberto: false, foco: 'ajustes' });
  });
});

// What the launcher really answers and emits, as recorded by its end-to-end crash test
// (tests/crash/crash_e2e_test.cpp checks this file against the real answers).
const REAIS = JSON.parse(readFileSync(new URL('./dados/crash-do-launcher.json', import.meta.url)));

test('the launcher\'s own answers: the list, a whole upload, then a 401 after the opening event', async () => {
  await comPagina({ respostas: { crashes: REAIS.crashes } }, async ({ pagina, ponte }) => {
    const primeiro = ponte.segurar('enviar_crash');
    await abrir(pagina);
    await esperarDialogo(pagina, {
      itens: [
        { id: 'crash-0', valor: 'UECC-Windows-CCC', rotulo: `${NOME_2}enviado`, marcado: false, ativo: true },
        { id: 'crash-1', valor: 'UECC-Windows-AAA', rotulo: `${NOME_1} · Fatal error: acesso inválido`, marcado: true, ativo: true },
        { id: 'crash-2', valor: 'UECC-Windows-BBB', rotulo: 'UECC-Windows-BBB', marcado: false, ativo: true },
      ],
      foco: 'crash-1',
    });
    await pagina.check('#crash-2');
    await pagina.click('#crash-enviar');
    await esperarDialogo(pagina, { msg: 'Crash 1 de 2: juntando os arquivos…', progresso: 0 });

    const [abertura, ...resto] = REAIS.envio;
    await ponte.emitir('crash-envio', abertura);
    await esperarDialogo(pagina, { msg: 'Crash 1 de 2: 0,0 de 2,9 MB.', progresso: 0 });
    const meio = resto.findIndex((e) => e.feito >= e.total / 2);
    for (const evento of resto.slice(0, meio + 1)) await ponte.emitir('crash-envio', evento);
    await esperarDialogo(pagina, { msg: 'Crash 1 de 2: 1,4 de 2,9 MB.', progresso: 25 });
    for (const evento of resto.slice(meio + 1)) await ponte.emitir('crash-envio', evento);
    await esperarDialogo(pagina, { msg: 'Crash 1 de 2: esperando o site confirmar…', progresso: 50 });

    const segundo = ponte.segurar('enviar_crash');
    primeiro.resolver(false);
    await esperarDialogo(pagina, { msg: 'Crash 2 de 2: juntando os arquivos…' });
    for (const evento of REAIS.semConta.eventos) await ponte.emitir('crash-envio', evento);
    await esperarDialogo(pagina, { msg: 'Crash 2 de 2: 0,0 de 0,0 MB.', progresso: 50 });
    const { status, codigo, mensagem } = REAIS.semConta.erro;
    segundo.falhar(status, codigo, mensagem);
    await esperarDialogo(pagina, {
      msg: '1 de 2 enviados. A sua sessão no launcher acabou: entre com o Discord de novo e tente outra vez.',
      estilo: 'erro',
      enviar: 'Enviar (desativado)',
      progresso: null,
    });
    assert.deepEqual((await dialogo(pagina)).itens.map((i) => i.marcado), [false, false, true]);
    await esperarTela(pagina, { primario: 'Entrar com Discord' });
  });
});

test('the launcher\'s own refusals of a single upload are explained', async () => {
  for (const erro of [REAIS.semCrash, REAIS.enviando]) {
    await comPagina({ respostas: { crashes: REAIS.crashes, enviar_crash: falha(erro.status, erro.codigo, erro.mensagem) } }, async ({ pagina }) => {
      await abrir(pagina);
      await esperarDialogo(pagina, { foco: 'crash-1' });
      await pagina.click('#crash-enviar');
      await esperarDialogo(pagina, { msg: `O crash não foi enviado. ${erro.mensagem}`, estilo: 'erro', enviar: 'Enviar' }, erro.codigo);
    });
  }
});
