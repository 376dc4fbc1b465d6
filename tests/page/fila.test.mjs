// Queue, servers and game: joining and leaving, the waiting screen, a slot offered or taken by
// itself, one server against two (phrases, hint, buttons, pressed state, lock), choosing another
// server while a slot is held, the game start and its failures, and the game closing.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, DOIS_SERVIDORES, esperarTela, esperarValor, falha, situacao, TELA_FORA, texto } from './ponte.mjs';

const ESPERA = (posicao) =>
  `Você está na fila${posicao}. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.`;
const ABRINDO = 'A sua vaga no castelo saiu! Abrindo o jogo…';
const JOGO_ABRINDO = {
  mensagem:
    'O jogo está abrindo. O multiplayer (ArcaneMP) prepara o Hogwarts Legacy e entra no castelo sozinho. O launcher fecha assim que o jogo abrir.',
  erro: false,
  primario: 'Fechar',
  secundario: null,
  foco: 'primario',
};
const SESSAO = 'A sua sessão no launcher acabou. Entre com o Discord da sua matrícula para jogar.';
const HINT = ' Para ir a outro servidor, escolha-o no topo (a vaga é liberada).';

function servidoresNaTela(pagina) {
  return pagina.evaluate(() => ({
    visivel: !document.getElementById('servidores').hidden,
    botoes: [...document.querySelectorAll('#servidores button')].map((b) => ({
      texto: b.textContent,
      id: b.dataset.id,
      titulo: b.title,
      pressionado: b.getAttribute('aria-pressed'),
      ativo: !b.disabled,
      teste: b.classList.contains('servidor--teste'),
    })),
    discordSoIcone: getComputedStyle(document.querySelector('.discord__texto')).display === 'none',
  }));
}

const travados = (pagina) =>
  pagina.evaluate(() => [...document.querySelectorAll('#servidores button')].map((b) => b.disabled));

test('joining shows the waiting screen, with the position only when above 0, and follows the queue', async () => {
  const casos = [
    [{ estado: 'aguardando', posicao: 4 }, ESPERA(': posição 4')],
    [{ estado: 'aguardando', posicao: 0 }, ESPERA('')],
    [{ estado: 'aguardando' }, ESPERA('')],
  ];
  for (const [estado, mensagem] of casos) {
    await comPagina({ respostas: { entrar_na_fila: estado } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      const entrada = ponte.segurar('entrar_na_fila');
      await pagina.click('#primario');
      await esperarTela(pagina, { mensagem: 'Entrando na fila…', girando: true, primario: null, secundario: null });
      entrada.resolver(estado);
      await esperarTela(pagina, { mensagem, erro: false, girando: true, primario: null, secundario: 'Sair da fila' }, mensagem);
      await ponte.chamado('acompanhar_fila');
      assert.deepEqual(ponte.nomes().slice(-2), ['entrar_na_fila', 'acompanhar_fila']);
    });
  }
});

test('a live position update redraws the waiting screen and leaves the follower alone', async () => {
  await comPagina({ respostas: { situacao: situacao({ fila: { estado: 'aguardando', posicao: 9 } }) } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { mensagem: ESPERA(': posição 9') });
    await ponte.chamado('acompanhar_fila');
    await ponte.emitir('fila', { estado: 'aguardando', posicao: 3 });
    await esperarTela(pagina, { mensagem: ESPERA(': posição 3'), secundario: 'Sair da fila' });
    await ponte.emDia();
    assert.equal(ponte.contar('acompanhar_fila'), 1);
  });
});

test('a slot arriving live after "aguardando" starts the game without a click', async () => {
  await comPagina({ respostas: { situacao: situacao({ fila: { estado: 'aguardando', posicao: 1 } }) } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { mensagem: ESPERA(': posição 1') });
    const jogo = ponte.segurar('abrir_jogo');
    await ponte.emitir('fila', { estado: 'reservada' });
    await esperarTela(pagina, { mensagem: ABRINDO, girando: true, primario: null, secundario: null });
    // queue events are ignored while the game starts
    await ponte.emitir('fila', { estado: 'aguardando', posicao: 5 });
    jogo.resolver({ pid: 1, jogo: null });
    await esperarTela(pagina, JOGO_ABRINDO);
    assert.deepEqual(ponte.nomes().slice(-3), ['acompanhar_fila', 'parar_fila', 'abrir_jogo']);
  });
});

test('a slot read at start is offered; the button starts the game', async () => {
  const casos = [
    ['reservada', 'A sua vaga no castelo saiu!', 'Entrar no castelo', ABRINDO],
    [
      'reconexao',
      'A sua vaga no castelo está guardada por alguns minutos.',
      'Voltar ao castelo',
      'A sua vaga foi guardada. Abrindo o jogo para você voltar ao castelo…',
    ],
  ];
  for (const [estado, oferta, botao, abrindo] of casos) {
    await comPagina({ respostas: { situacao: situacao({ fila: { estado } }) } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, { mensagem: oferta, erro: false, primario: botao, secundario: 'Liberar a vaga', foco: 'primario' }, estado);
      assert.equal(ponte.contar('abrir_jogo'), 0);
      const jogo = ponte.segurar('abrir_jogo');
      await pagina.click('#primario');
      await esperarTela(pagina, { mensagem: abrindo, girando: true, primario: null, secundario: null }, estado);
      jogo.resolver({ pid: 1, jogo: null });
      await esperarTela(pagina, JOGO_ABRINDO, estado);
      await pagina.click('#primario');
      await ponte.chamado('fechar');
    });
  }
});

test('one server against two: phrases, switch hint, buttons, pressed state and status prefix', async () => {
  const casos = [
    {
      nome: 'one server',
      servidores: situacao().servidores,
      servidor: 'principal',
      oferta: 'A sua vaga no castelo saiu!',
      visivel: false,
      status: 'Online · 12/64 jogadores · 38 ms',
    },
    {
      nome: 'two servers, main chosen',
      servidores: DOIS_SERVIDORES,
      servidor: 'principal',
      oferta: `A sua vaga no castelo no servidor principal saiu!${HINT}`,
      visivel: true,
      pressionado: ['true', 'false'],
      status: 'Online · 12/64 jogadores · 38 ms',
    },
    {
      nome: 'two servers, test chosen',
      servidores: DOIS_SERVIDORES,
      servidor: 'teste',
      oferta: `A sua vaga no castelo no servidor de teste saiu!${HINT}`,
      visivel: true,
      pressionado: ['false', 'true'],
      status: 'Teste · Online · 12/64 jogadores · 38 ms',
    },
  ];
  for (const caso of casos) {
    const respostas = {
      situacao: situacao({ servidores: caso.servidores, servidor: caso.servidor, fila: { estado: 'reservada' } }),
      status_servidor: () => ({ online: true, jogadores: 12, maximo: 64, ping_ms: 38, endereco: 'x:1', servidor: caso.servidor }),
    };
    await comPagina({ respostas }, async ({ pagina }) => {
      await esperarTela(pagina, { mensagem: caso.oferta, primario: 'Entrar no castelo' }, caso.nome);
      const vista = await servidoresNaTela(pagina);
      assert.equal(vista.visivel, caso.visivel, caso.nome);
      assert.equal(vista.discordSoIcone, caso.visivel, caso.nome);
      if (caso.visivel) {
        assert.deepEqual(
          vista.botoes,
          [
            { texto: 'Castelo', id: 'principal', titulo: 'Morvala · jogo.morvala.test:7777', pressionado: caso.pressionado[0], ativo: true, teste: false },
            { texto: 'Teste', id: 'teste', titulo: 'Morvala Teste · teste.morvala.test:7778', pressionado: caso.pressionado[1], ativo: true, teste: true },
          ],
          caso.nome,
        );
      }
      await esperarValor(pagina, () => document.getElementById('status-texto').textContent, caso.status, undefined, caso.nome);
    });
  }
});

test('the server buttons are locked while in the queue, in the castle or while the game starts', async () => {
  const casos = [
    ['fora', false],
    ['aguardando', true],
    ['reservada', false],
    ['reconexao', false],
    ['conectando', true],
    ['conectado', true],
  ];
  for (const [estado, travado] of casos) {
    await comPagina({ respostas: { situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado } }) } }, async ({ pagina }) => {
      await esperarValor(pagina, () => document.querySelectorAll('#servidores button').length, 2, undefined, estado);
      await esperarValor(pagina, () => [...document.querySelectorAll('#servidores button')].map((b) => b.disabled), [travado, travado], undefined, estado);
    });
  }
  // starting the game, then the game running, then the game closed with the slot kept
  await comPagina({ respostas: { situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'reservada' } }) } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Entrar no castelo' });
    const jogo = ponte.segurar('abrir_jogo');
    await pagina.click('#primario');
    await esperarTela(pagina, { mensagem: ABRINDO });
    assert.deepEqual(await travados(pagina), [true, true], 'starting');
    jogo.resolver({ pid: 1, jogo: null });
    await esperarTela(pagina, JOGO_ABRINDO);
    assert.deepEqual(await travados(pagina), [true, true], 'running');
    await ponte.emitir('jogo-fechou', { conectou: true, saiu: false });
    await esperarTela(pagina, { primario: 'Voltar ao castelo' });
    assert.deepEqual(await travados(pagina), [false, false], 'closed, slot kept');
  });
});

test('choosing another server while a slot is held releases it first, then reads the situation', async () => {
  const respostas = {
    situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'reservada' } }),
    sair_da_fila: { estado: 'fora' },
  };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Entrar no castelo' });
    ponte.responder('situacao', situacao({ servidores: DOIS_SERVIDORES, servidor: 'teste', fila: { estado: 'fora' } }));
    ponte.responder('status_servidor', { online: false, jogadores: null, maximo: null, ping_ms: null, endereco: 't:2', servidor: 'teste' });
    const saida = ponte.segurar('sair_da_fila');
    const statusAntes = ponte.contar('status_servidor');
    await pagina.click('#servidores button[data-id="teste"]');
    await esperarTela(pagina, { mensagem: 'Liberando a vaga…', girando: true, primario: null, secundario: null });
    saida.resolver({ estado: 'fora' });
    await esperarTela(pagina, TELA_FORA);
    const nomes = ponte.nomes();
    assert.deepEqual(nomes.slice(nomes.indexOf('sair_da_fila')), ['sair_da_fila', 'escolher_servidor', 'situacao', 'parar_fila']);
    assert.deepEqual(ponte.chamadas.find((c) => c.nome === 'escolher_servidor').args, { id: 'teste' });
    const todos = ponte.nomes([]);
    assert.ok(todos.lastIndexOf('status_servidor') > todos.indexOf('escolher_servidor'), 'status read after the change');
    assert.equal(ponte.contar('status_servidor'), statusAntes + 1, 'one status read for one change');
    assert.deepEqual((await servidoresNaTela(pagina)).botoes.map((b) => b.pressionado), ['false', 'true']);
    await esperarValor(pagina, () => document.getElementById('status-texto').textContent, 'Teste · Offline');
  });
});

test('choosing a server: out of the queue goes straight to the change; a refused change asks to refresh', async () => {
  const respostas = { situacao: situacao({ servidores: DOIS_SERVIDORES }) };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    // a click on the current server, then one on the other: only the second reaches the native side
    await pagina.click('#servidores button[data-id="principal"]');
    ponte.proxima('escolher_servidor', falha(0, 'na_fila', 'Saia da fila antes de trocar de servidor.'));
    await pagina.click('#servidores button[data-id="teste"]');
    await esperarTela(pagina, {
      mensagem: 'Saia da fila antes de trocar de servidor.',
      erro: true,
      primario: 'Atualizar',
      secundario: null,
      foco: 'primario',
    });
    assert.deepEqual(
      ponte.chamadas.filter((c) => c.nome === 'escolher_servidor').map((c) => c.args),
      [{ id: 'teste' }],
      'the current server is not chosen again',
    );
    assert.equal(ponte.contar('sair_da_fila'), 0);
    await pagina.click('#primario');
    await esperarTela(pagina, TELA_FORA);
  });
});

test('joining fails: 401 asks to sign in, a refusal shows the site message, a network error offers a retry', async () => {
  const casos = [
    [falha(401, 'nao_autenticado', 'x'), { mensagem: SESSAO, erro: false, primario: 'Entrar com Discord', secundario: 'Fechar' }],
    [
      falha(403, 'sem_acesso', 'A sua matrícula foi suspensa.'),
      { mensagem: 'A sua matrícula foi suspensa.', erro: true, primario: 'Atualizar', secundario: 'Fechar' },
    ],
    [
      falha(0, 'rede', 'O site não respondeu.'),
      { mensagem: 'Você não entrou na fila. O site não respondeu.', erro: true, primario: 'Tentar de novo', secundario: 'Fechar' },
    ],
  ];
  for (const [erro, esperado] of casos) {
    await comPagina({ respostas: { entrar_na_fila: erro } }, async ({ pagina }) => {
      await esperarTela(pagina, TELA_FORA);
      await pagina.click('#primario');
      await esperarTela(pagina, { ...esperado, foco: 'primario' }, esperado.mensagem);
    });
  }
});

test('leaving the queue: the answer is drawn; an error asks to refresh', async () => {
  const respostas = { situacao: situacao({ fila: { estado: 'aguardando', posicao: 2 } }) };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { secundario: 'Sair da fila' });
    const saida = ponte.segurar('sair_da_fila');
    await pagina.click('#secundario');
    await esperarTela(pagina, { mensagem: 'Saindo da fila…', girando: true, secundario: null });
    saida.resolver({ estado: 'fora' });
    await esperarTela(pagina, TELA_FORA);
  });
  await comPagina({ respostas: { ...respostas, sair_da_fila: falha(0, 'rede', 'O site não respondeu.') } }, async ({ pagina }) => {
    await esperarTela(pagina, { secundario: 'Sair da fila' });
    await pagina.click('#secundario');
    await esperarTela(pagina, {
      mensagem: 'A saída da fila não foi confirmada. O site não respondeu.',
      erro: true,
      primario: 'Atualizar',
      secundario: 'Fechar',
      foco: 'primario',
    });
  });
});

test('other queue states: already in the castle, removed by the staff, out of the queue', async () => {
  const castelo = 'Você já está no castelo com esta conta. Se o jogo fechou, espere alguns segundos e clique em Atualizar.';
  const casos = [
    [{ estado: 'conectando' }, castelo, 'Atualizar'],
    [{ estado: 'conectado' }, castelo, 'Atualizar'],
    [{ estado: 'fora', motivo: 'removida' }, 'A staff tirou você da fila. Você pode entrar nela de novo.', 'Entrar na fila'],
    [{ estado: 'fora' }, 'Matrícula em dia. Entre na fila para jogar.', 'Entrar na fila'],
    [null, 'Matrícula em dia. Entre na fila para jogar.', 'Entrar na fila'],
  ];
  for (const [fila, mensagem, primario] of casos) {
    await comPagina({ respostas: { situacao: situacao({ fila }) } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, { mensagem, erro: false, primario, secundario: 'Fechar', foco: 'primario' }, JSON.stringify(fila));
      await ponte.chamado('parar_fila');
    });
  }
});

test('the game does not start: "sem_cliente", "jogo_aberto", 401 and other errors', async () => {
  const deNovo = { primario: 'Tentar de novo', secundario: 'Fechar' };
  // the texts the native side answers
  const RUNTIME =
    'Falta o Visual C++ Redistributable x64 (msvcp140_2.dll). Instale pelo https://aka.ms/vs/17/release/vc_redist.x64.exe e abra o launcher de novo.';
  const casos = [
    {
      nome: 'jogo_aberto',
      erro: falha(0, 'jogo_aberto', 'O jogo já está aberto (HogwartsLegacy.exe).'),
      tela: {
        mensagem: 'O jogo já está aberto e volta ao castelo sozinho. Se ele travou, feche o jogo e clique em Tentar de novo.',
        erro: false,
        ...deNovo,
      },
    },
    {
      nome: 'runtime missing',
      erro: falha(0, 'launcher', RUNTIME),
      tela: { mensagem: `O jogo não abriu. ${RUNTIME}`, erro: true, ...deNovo },
    },
    {
      nome: 'loader not started',
      erro: falha(0, 'launcher', 'Não foi possível abrir o ArcaneMPLauncher.exe: Permission denied'),
      tela: { mensagem: 'O jogo não abriu. Não foi possível abrir o ArcaneMPLauncher.exe: Permission denied', erro: true, ...deNovo },
    },
    {
      nome: 'no ticket',
      erro: falha(0, 'sem_ingresso', 'O site não enviou o ingresso de entrada. Tente de novo.'),
      tela: { mensagem: 'O jogo não abriu. O site não enviou o ingresso de entrada. Tente de novo.', erro: true, ...deNovo },
    },
    {
      nome: '401',
      erro: falha(401, 'nao_autenticado', 'x'),
      tela: { mensagem: SESSAO, erro: false, primario: 'Entrar com Discord', secundario: 'Fechar' },
    },
  ];
  for (const caso of casos) {
    const respostas = { situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'reservada' } }) };
    await comPagina({ respostas }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, { primario: 'Entrar no castelo' }, caso.nome);
      ponte.proxima('abrir_jogo', caso.erro);
      await pagina.click('#primario');
      await esperarTela(pagina, { ...caso.tela, foco: 'primario' }, caso.nome);
      if (caso.nome !== '401') {
        assert.deepEqual(await travados(pagina), [false, false], 'unlocked after the failure');
        // "Tentar de novo" reads the situation with "open": the held slot starts the game by itself
        await pagina.click('#primario');
        await esperarTela(pagina, JOGO_ABRINDO, caso.nome);
        const nomes = ponte.nomes();
        assert.deepEqual(nomes.slice(-3), ['situacao', 'parar_fila', 'abrir_jogo'], caso.nome);
      }
    });
  }
});

test('"sem_cliente" installs the client, then reads the situation and starts the game', async () => {
  const respostas = { situacao: situacao({ fila: { estado: 'reservada' } }) };
  await comPagina({ respostas }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, { primario: 'Entrar no castelo' });
    ponte.proxima('abrir_jogo', falha(0, 'sem_cliente', 'Falta instalar o multiplayer.'));
    const instalacao = ponte.segurar('instalar_cliente');
    await pagina.click('#primario');
    await esperarTela(pagina, { mensagem: 'Preparando o download do multiplayer…', progresso: 0, secundario: 'Cancelar' });
    instalacao.resolver(null);
    await esperarTela(pagina, JOGO_ABRINDO);
    const nomes = ponte.nomes();
    assert.deepEqual(nomes.slice(nomes.indexOf('abrir_jogo')), ['abrir_jogo', 'instalar_cliente', 'situacao', 'parar_fila', 'abrir_jogo']);
  });
});

test('each "jogo-fechou" reading, and the event ignored when the page did not start the game', async () => {
  const casos = [
    {
      evento: { conectou: true, saiu: false },
      tela: {
        mensagem: 'O jogo fechou. A sua vaga fica guardada por alguns minutos, caso queira voltar ao castelo.',
        primario: 'Voltar ao castelo',
      },
      depois: ['situacao', 'parar_fila', 'abrir_jogo'],
      situacao: { estado: 'reconexao' },
    },
    {
      evento: { conectou: false, saiu: true },
      tela: {
        mensagem:
          'O jogo fechou antes de entrar no castelo, então a sua vaga foi liberada. Entre na fila de novo quando quiser jogar.',
        primario: 'Entrar na fila',
      },
      depois: ['entrar_na_fila', 'acompanhar_fila'],
    },
    {
      evento: { conectou: false, saiu: false },
      tela: { mensagem: 'O jogo fechou antes de entrar no castelo.', primario: 'Atualizar' },
      depois: ['situacao', 'parar_fila'],
      situacao: { estado: 'fora' },
    },
  ];
  for (const caso of casos) {
    const respostas = { situacao: situacao({ fila: { estado: 'reservada' } }) };
    await comPagina({ respostas }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, { primario: 'Entrar no castelo' });
      await pagina.click('#primario');
      await esperarTela(pagina, JOGO_ABRINDO);
      await ponte.emitir('jogo-fechou', caso.evento);
      await esperarTela(pagina, { ...caso.tela, erro: false, secundario: 'Fechar', foco: 'primario' }, caso.tela.mensagem);

      const antes = ponte.nomes().length;
      const ultimo = caso.depois.at(-1);
      const vezes = ponte.contar(ultimo) + 1;
      if (caso.situacao) ponte.responder('situacao', situacao({ fila: caso.situacao }));
      await pagina.click('#primario');
      // once the page has the last answer it has made every call it was going to make
      await ponte.respondido(ultimo, vezes);
      assert.deepEqual(ponte.nomes().slice(antes), caso.depois, caso.tela.mensagem);

      if (ultimo === 'abrir_jogo') return; // the game was started again: the event would count
      // a second "jogo-fechou" finds no game started by the page: its handlers run while the
      // event is pushed, and neither draw nor call anything
      const tela = await texto(pagina, '#mensagem');
      const chamadas = ponte.chamadas.length;
      await ponte.emitir('jogo-fechou', { conectou: false, saiu: false });
      await ponte.emDia();
      assert.equal(await texto(pagina, '#mensagem'), tela);
      assert.deepEqual(ponte.chamadas.slice(chamadas), []);
    });
  }
  for (const fila of [{ estado: 'fora' }, { estado: 'aguardando', posicao: 3 }]) {
    await comPagina({ respostas: { situacao: situacao({ fila }) } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, fila.estado === 'aguardando' ? { secundario: 'Sair da fila' } : TELA_FORA);
      await ponte.emDia();
      // the action column as drawn, less the spinner's turning angle
      const coluna = () => {
        const copia = document.querySelector('.acao').cloneNode(true);
        copia.querySelector('#girando').removeAttribute('style');
        return copia.innerHTML;
      };
      const antes = await pagina.evaluate(coluna);
      const chamadas = ponte.chamadas.length;
      await ponte.emitir('jogo-fechou', { conectou: true, saiu: false });
      await ponte.emDia();
      assert.equal(await pagina.evaluate(coluna), antes, fila.estado);
      assert.deepEqual(ponte.chamadas.slice(chamadas), [], fila.estado);
    });
  }
});
