// Account and situation: the sign-in request and its outcomes, sign-out, the account name,
// every "cannot play" text, situation errors and the end of the session from any screen.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, DOIS_SERVIDORES, esperarTela, esperarValor, falha, situacao, TELA_FORA, texto } from './ponte.mjs';

const PEDIDO = 'Entre com o Discord da sua matrícula para jogar.';
const SESSAO = `A sua sessão no launcher acabou. ${PEDIDO}`;
const TELA_LOGIN = { mensagem: PEDIDO, erro: false, primario: 'Entrar com Discord', secundario: 'Fechar', foco: 'primario' };
const NAVEGADOR = 'Continue no navegador: entre com o Discord, se ele pedir, e clique em Confirmar.';

const contaVisivel = (pagina) => pagina.evaluate(() => !document.getElementById('conta').hidden);

test('sign-in: success reads the situation, "Cancelar" returns to the request, a failure offers a retry', async () => {
  const casos = [
    {
      nome: 'success',
      desfecho: (porta) => porta.resolver(null),
      tela: TELA_FORA,
      chamadas: ['tem_conta', 'entrar_com_discord', 'situacao', 'parar_fila'],
    },
    {
      nome: 'cancelled',
      cancelar: true,
      desfecho: (porta) => porta.falhar(0, 'cancelado', 'Login cancelado.'),
      tela: TELA_LOGIN,
      chamadas: ['tem_conta', 'entrar_com_discord', 'cancelar_login'],
    },
    {
      nome: 'failed',
      desfecho: (porta) => porta.falhar(0, 'tempo', 'O tempo para entrar acabou.'),
      tela: {
        mensagem: 'O login não terminou. O tempo para entrar acabou.',
        erro: true,
        primario: 'Tentar de novo',
        secundario: 'Fechar',
        foco: 'primario',
      },
      chamadas: ['tem_conta', 'entrar_com_discord'],
    },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: { tem_conta: false } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_LOGIN, caso.nome);
      assert.equal(await contaVisivel(pagina), false);
      const porta = ponte.segurar('entrar_com_discord');
      await pagina.click('#primario');
      await esperarTela(pagina, { mensagem: NAVEGADOR, girando: true, primario: null, secundario: 'Cancelar', erro: false }, caso.nome);
      if (caso.cancelar) {
        await pagina.click('#secundario');
        await ponte.chamado('cancelar_login');
      }
      caso.desfecho(porta);
      await esperarTela(pagina, caso.tela, caso.nome);
      const nomes = ponte.nomes();
      assert.deepEqual(nomes.slice(nomes.indexOf('tem_conta')), caso.chamadas, caso.nome);
      if (caso.nome === 'failed') {
        await pagina.click('#primario');
        await esperarTela(pagina, TELA_FORA, 'retry');
        assert.equal(ponte.contar('entrar_com_discord'), 2);
      }
    });
  }
});

test('sign-out ignores the error, forgets the account and hides the server buttons', async () => {
  const respostas = {
    situacao: situacao({ servidores: DOIS_SERVIDORES }),
    trocar_conta: falha(0, 'rede', 'Sem conexão.'),
  };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    assert.equal(await texto(pagina, '#conta-nome'), '@lumos');
    assert.equal(await pagina.isVisible('#servidores'), true);
    const saida = ponte.segurar('trocar_conta');
    await pagina.click('#trocar');
    await esperarTela(pagina, { mensagem: 'Saindo da conta…', girando: true, primario: null, secundario: null });
    saida.falhar(0, 'rede', 'Sem conexão.');
    await esperarTela(pagina, TELA_LOGIN);
    assert.equal(await contaVisivel(pagina), false);
    assert.equal(await pagina.isVisible('#servidores'), false);
    assert.equal(await pagina.locator('#servidores button').count(), 0);
  });
});

test('the account name comes from discord.usuario, then discordUsuario, then usuario', async () => {
  const casos = [
    [{ discord: { usuario: 'a' }, discordUsuario: 'b', usuario: 'c' }, '@a'],
    [{ discord: { usuario: '' }, discordUsuario: 'b', usuario: 'c' }, '@b'],
    [{ discord: {}, usuario: 'c' }, '@c'],
    [{}, null],
    [undefined, null],
  ];
  for (const [conta, esperado] of casos) {
    await comPagina({ respostas: { situacao: situacao({ conta }) } }, async ({ pagina }) => {
      await esperarTela(pagina, TELA_FORA);
      assert.equal(await contaVisivel(pagina), esperado !== null, JSON.stringify(conta));
      if (esperado) assert.equal(await texto(pagina, '#conta-nome'), esperado);
    });
  }
});

test('every "cannot play" text, with its buttons', async () => {
  const aberta = { primario: 'Abrir o site', secundario: 'Atualizar', erro: false };
  const pendente = (matricula) => ({ jogar: { pode: false, motivo: 'matricula_pendente', mensagem: 'Texto do site.' }, matricula });
  const casos = [
    [{ jogar: { pode: false, motivo: 'bloqueada', mensagem: 'Conta suspensa até sexta.' } }, 'Conta suspensa até sexta.', { primario: 'Fechar', secundario: null, erro: true }],
    [{ jogar: { pode: false, motivo: 'bloqueada', mensagem: '' } }, 'Esta conta está bloqueada.', { primario: 'Fechar', secundario: null, erro: true }],
    [{ jogar: { pode: false, motivo: 'outro', mensagem: 'Servidor fechado para manutenção.' } }, 'Servidor fechado para manutenção.', aberta],
    [{ jogar: { pode: false } }, 'Você ainda não pode entrar no castelo.', aberta],
    [pendente({ analise: 'aguardando' }), 'A sua ficha está em análise pela staff. A fila abre quando ela for aprovada.', aberta],
    [
      pendente({ analise: 'entrevista' }),
      'Ficha pré-aprovada: falta a entrevista. Veja no Discord qual é a sala de voz e entre quando puder.',
      aberta,
    ],
    [
      pendente({ analise: 'reprovada' }),
      'A sua ficha foi reprovada. Veja no site o parecer da staff e quando você pode tentar de novo.',
      aberta,
    ],
    [
      pendente({ analise: 'nova', ficha: { status: 'rascunho', mensagemStaff: 'Corrija a idade.' } }),
      'A staff pediu um ajuste na sua ficha. Corrija no site e envie de novo.',
      aberta,
    ],
    [
      pendente({ ficha: { status: 'rascunho', mensagemStaff: '' } }),
      'Termine a sua matrícula no site. A fila abre quando a ficha for aprovada.',
      aberta,
    ],
    [pendente(undefined), 'Termine a sua matrícula no site. A fila abre quando a ficha for aprovada.', aberta],
  ];
  for (const [extra, mensagem, botoes] of casos) {
    await comPagina({ respostas: { situacao: situacao(extra) } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, { mensagem, ...botoes, foco: 'primario' }, mensagem);
      assert.equal(ponte.contar('parar_fila'), 0, 'no queue drawing when the player cannot play');
    });
  }
});

test('"Abrir o site" opens the site named by the situation and "Atualizar" reads it again', async () => {
  const respostas = { situacao: situacao({ site: 'https://morvala.test/inscricao', jogar: { pode: false } }) };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { mensagem: 'Você ainda não pode entrar no castelo.' });
    await pagina.click('#primario');
    await ponte.chamado('abrir_site');
    assert.deepEqual(ponte.chamadas.find((c) => c.nome === 'abrir_site').args, { url: 'https://morvala.test/inscricao' });
    await pagina.click('#secundario');
    await ponte.chamado('situacao', 2);
    await esperarTela(pagina, { mensagem: 'Você ainda não pode entrar no castelo.', primario: 'Abrir o site' });
  });
});

test('a situation error: 401 asks to sign in again, anything else offers a retry', async () => {
  await comPagina({ respostas: { situacao: falha(401, 'nao_autenticado', 'Entre de novo.') } }, async ({ pagina }) => {
    await esperarTela(pagina, { ...TELA_LOGIN, mensagem: SESSAO });
  });
  const opcoes = { preparar: (ponte) => ponte.proxima('situacao', falha(502, 'http', 'O site está fora do ar.')) };
  await comPagina(opcoes, async ({ pagina }) => {
    await esperarTela(pagina, {
      mensagem: 'A sua matrícula não carregou. O site está fora do ar.',
      erro: true,
      primario: 'Tentar de novo',
      secundario: 'Fechar',
      foco: 'primario',
    });
    await pagina.click('#primario');
    await esperarTela(pagina, TELA_FORA);
  });
});

test('"sessao-encerrada" leads to the sign-in request from any screen', async () => {
  const casos = [
    { nome: 'out of the queue', respostas: {}, tela: TELA_FORA },
    {
      nome: 'in the queue',
      respostas: { situacao: situacao({ fila: { estado: 'aguardando', posicao: 2 }, servidores: DOIS_SERVIDORES }) },
      tela: { secundario: 'Sair da fila' },
    },
    {
      nome: 'slot offered',
      respostas: { situacao: situacao({ fila: { estado: 'reservada' } }) },
      tela: { primario: 'Entrar no castelo' },
    },
    { nome: 'cannot play', respostas: { situacao: situacao({ jogar: { pode: false } }) }, tela: { primario: 'Abrir o site' } },
    { nome: 'waiting for the browser', respostas: { tem_conta: false, entrar_com_discord: () => new Promise(() => {}) }, tela: TELA_LOGIN, clicar: true },
  ];
  for (const caso of casos) {
    await comPagina({ respostas: caso.respostas }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, caso.tela, caso.nome);
      if (caso.clicar) {
        await pagina.click('#primario');
        await esperarTela(pagina, { mensagem: NAVEGADOR }, caso.nome);
      }
      await ponte.emitir('sessao-encerrada', null);
      await esperarTela(pagina, { ...TELA_LOGIN, mensagem: SESSAO }, caso.nome);
      assert.equal(await contaVisivel(pagina), false, caso.nome);
      await esperarValor(pagina, () => document.querySelectorAll('#servidores button').length, 0, undefined, caso.nome);
    });
  }
});
