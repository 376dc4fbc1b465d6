// Start-up of the page: the policy it is served and held to, the order of the first commands
// and subscriptions, the launcher update step, the client install with pause and resume, and
// the start-up error screen.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { comPagina, esperarIgual, esperarTela, falha, origem, TELA_FORA, texto } from './ponte.mjs';
import { PASTA_UI, POLITICA } from './servidor.mjs';

const MB = 1048576;

test('the page is served with the shell policy and loads only its own files', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    const resposta = await fetch(`${origem()}/index.html`);
    assert.equal(resposta.headers.get('content-security-policy'), POLITICA);
    assert.equal(await pagina.title(), 'Morvala');
    assert.equal(await pagina.evaluate(() => document.documentElement.lang), 'pt-BR');
    assert.equal(await pagina.evaluate(() => Object.hasOwn(window, 'morvala')), true);
  });
});

// The page loads one script, app.js, which scripts/bundle-page.mjs makes from pagina.js and the
// modules it imports. A module changed without making app.js again would ship the old page.
test('app.js is what the bundle script makes of the page modules now', async () => {
  const { juntarPagina } = await import('../../scripts/bundle-page.mjs');
  const feito = readFileSync(join(PASTA_UI, 'app.js'), 'utf8');
  assert.ok(feito === (await juntarPagina()), 'app.js is stale: run node scripts/bundle-page.mjs');
});

test('the page loads app.js alone, after the document it draws on', () => {
  const html = readFileSync(join(PASTA_UI, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
  assert.deepEqual(scripts, ['<script src="app.js">']);
  assert.match(html, /<script src="app.js"><\/script>\s*<\/body>/);
  assert.doesNotMatch(html, /modulepreload/);
});

test('a policy violation is caught by the harness', async () => {
  await comPagina({ semVerificar: true }, async ({ pagina, problemas }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.evaluate(() => document.body.setAttribute('style', 'color: red'));
    const pegas = async () => (await pagina.evaluate(() => window.__violacoes.length)) + problemas.length > 0;
    await esperarIgual(pegas, true, 'an inline style attribute must be refused');
  });
});

test('start-up runs info, the subscriptions one by one, then update, client, account, situation', async () => {
  const preparar = (ponte) => ponte.segurar('verificar_atualizacao');
  await comPagina({ preparar }, async ({ pagina, ponte, preparado: busca }) => {
    await ponte.chamado('verificar_atualizacao');
    await esperarTela(pagina, { mensagem: 'Procurando atualização…', girando: true, primario: null, secundario: null });
    assert.equal(await texto(pagina, '#versao'), 'Morvala · launcher 0.5.4');
    busca.resolver(null);
    await esperarTela(pagina, TELA_FORA);

    const eventos = ['fila', 'jogo-fechou', 'sessao-encerrada', 'instalacao', 'atualizacao', 'crash-envio', 'verificacao'];
    assert.deepEqual(ponte.inscricoes, eventos.flatMap((e) => [`+${e}`, `-${e}`]));
    assert.deepEqual(ponte.nomes(), ['info', 'verificar_atualizacao', 'cliente_instalado', 'tem_conta', 'situacao', 'parar_fila']);
    // status and news start after the subscriptions and before the update check
    const todos = ponte.nomes([]);
    for (const paralelo of ['status_servidor', 'noticias']) {
      assert.ok(todos.indexOf(paralelo) > 0 && todos.indexOf(paralelo) < todos.indexOf('verificar_atualizacao'), paralelo);
    }
  });
});

test('an update that fails to install asks, then "Continuar" goes on with this version', async () => {
  const opcoes = {
    respostas: { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' } },
    preparar: (ponte) => ponte.segurar('instalar_atualizacao'),
  };
  await comPagina(opcoes, async ({ pagina, ponte, preparado: instalacao }) => {
    await esperarTela(pagina, { mensagem: 'Atualizando para a versão 0.6.0…', progresso: 0, primario: null, secundario: null });

    const passos = [
      [{ feito: 1258291, total: 5 * MB }, { mensagem: 'Atualizando: 1,2 de 5,0 MB.', progresso: 24 }],
      [{ feito: 1258291, total: 5 * MB, nova_tentativa_em: 4 }, { mensagem: 'Conexão caiu. Tentando de novo em 4 s…', progresso: 24 }],
      [{ feito: 5 * MB, total: 5 * MB }, { mensagem: 'Atualizando: 5,0 de 5,0 MB.', progresso: 100 }],
      [{ feito: 3 * MB, total: null }, { mensagem: 'Preparando a poção…', progresso: 0 }],
      [{ feito: 3 * MB, total: null, nova_tentativa_em: 2 }, { mensagem: 'Conexão caiu. Tentando de novo em 2 s…', progresso: 0 }],
    ];
    for (const [evento, esperado] of passos) {
      await ponte.emitir('atualizacao', evento);
      await esperarTela(pagina, { ...esperado, secundario: null, erro: false }, JSON.stringify(evento));
    }

    instalacao.falhar(0, 'launcher', 'Não foi possível atualizar o launcher: assinatura inválida.');
    await esperarTela(pagina, {
      mensagem:
        'A atualização não foi instalada; o launcher segue na versão atual. Não foi possível atualizar o launcher: assinatura inválida.',
      erro: true,
      primario: 'Continuar',
      secundario: null,
      progresso: null,
      foco: 'primario',
    });
    assert.equal(ponte.contar('cliente_instalado'), 0, 'waits for the player');
    await pagina.click('#primario');
    await esperarTela(pagina, TELA_FORA);
    assert.deepEqual(ponte.nomes(), [
      'info',
      'verificar_atualizacao',
      'instalar_atualizacao',
      'cliente_instalado',
      'tem_conta',
      'situacao',
      'parar_fila',
    ]);
  });
});

test('update step: a failed check goes on, an install under way stops the start-up', async () => {
  await comPagina({ respostas: { verificar_atualizacao: falha(0, 'launcher', 'sem rede') } }, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
  });
  await comPagina({ respostas: { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' } } }, async ({ pagina, ponte }) => {
    await ponte.respondido('instalar_atualizacao');
    assert.equal(ponte.contar('cliente_instalado'), 0);
    await esperarTela(pagina, { mensagem: 'Atualizando para a versão 0.6.0…', progresso: 0 });
  });
});

test('client missing: install with progress, pause ("cancelado") and resume', async () => {
  const opcoes = { respostas: { cliente_instalado: false }, preparar: (ponte) => ponte.segurar('instalar_cliente') };
  await comPagina(opcoes, async ({ pagina, ponte, preparado: primeira }) => {
    await esperarTela(pagina, {
      mensagem: 'Preparando o download do multiplayer…',
      progresso: 0,
      primario: null,
      secundario: 'Cancelar',
      girando: false,
    });

    const fases = [
      [{ fase: 'baixando', feito: 50 * MB, total: 200 * MB }, 'Baixando o multiplayer do Hogwarts Legacy: 50 de 200 MB.', 25],
      [{ fase: 'baixando', feito: 1.4 * MB, total: 0 }, 'Baixando o multiplayer do Hogwarts Legacy: 1 de 0 MB.', 0],
      [{ fase: 'conferindo', feito: 200 * MB, total: 200 * MB }, 'Conferindo o arquivo baixado…', 100],
      [{ fase: 'extraindo', feito: 1, total: 3 }, 'Instalando: 33%.', 33],
      [{ fase: 'pronto', feito: 3, total: 3 }, 'Instalando: 33%.', 33],
    ];
    for (const [evento, mensagem, p] of fases) {
      await ponte.emitir('instalacao', evento);
      await esperarTela(pagina, { mensagem, progresso: p, secundario: 'Cancelar' }, evento.fase);
    }

    await pagina.click('#secundario');
    await ponte.chamado('cancelar_instalacao');
    primeira.falhar(0, 'cancelado', 'Download cancelado.');
    await esperarTela(pagina, {
      mensagem: 'Download pausado. Ao continuar, ele retoma de onde parou.',
      erro: false,
      primario: 'Continuar',
      secundario: 'Fechar',
      progresso: null,
      foco: 'primario',
    });

    await pagina.click('#primario');
    await esperarTela(pagina, TELA_FORA);
    assert.deepEqual(ponte.nomes(), [
      'info',
      'verificar_atualizacao',
      'cliente_instalado',
      'instalar_cliente',
      'cancelar_instalacao',
      'instalar_cliente',
      'tem_conta',
      'situacao',
      'parar_fila',
    ]);
  });
});

test('client install that stops offers "Tentar de novo" in error style', async () => {
  const opcoes = {
    respostas: { cliente_instalado: false },
    preparar: (ponte) => ponte.proxima('instalar_cliente', falha(0, 'instalacao', 'O arquivo baixado não confere.')),
  };
  await comPagina(opcoes, async ({ pagina, ponte }) => {
    await esperarTela(pagina, {
      mensagem: 'A instalação do multiplayer parou. O arquivo baixado não confere.',
      erro: true,
      primario: 'Tentar de novo',
      secundario: 'Fechar',
      foco: 'primario',
    });
    await pagina.click('#primario');
    await esperarTela(pagina, TELA_FORA);
    assert.equal(ponte.contar('instalar_cliente'), 2);
  });
});

test('a failure in the start-up steps shows the start-up error with "Fechar" only', async () => {
  const casos = [
    ['info', 'Configuração inválida.'],
    ['cliente_instalado', 'Pasta inacessível.'],
    ['tem_conta', 'Chave ilegível.'],
  ];
  for (const [comando, mensagem] of casos) {
    await comPagina({ respostas: { [comando]: falha(0, 'launcher', mensagem) } }, async ({ pagina, ponte }) => {
      await esperarTela(
        pagina,
        {
          mensagem: `O launcher não conseguiu iniciar. ${mensagem}`,
          erro: true,
          primario: 'Fechar',
          secundario: null,
          girando: false,
          foco: 'primario',
        },
        comando,
      );
      await pagina.click('#primario');
      await ponte.chamado('fechar');
    });
  }
});
