// Every screen the page can show, at the window's size and at its minimum, against the WCAG 2.1
// A and AA rules (axe-core, with the contrast over the scene measured on the rendered page), and
// with the focus seen on every element the keyboard reaches there (measured the same way).

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { auditar, focoVisivel } from './acessibilidade.mjs';
import { comPagina, DOIS_SERVIDORES, esperarTela, esperarValor, falha, situacao, TELA_FORA } from './ponte.mjs';

const MB = 1048576;
const nunca = () => new Promise(() => {});

const NOTICIAS = [
  {
    titulo: 'Baile de inverno no Salão Principal',
    resumo: 'As portas abrem no sábado às 21h. Vestes de gala, música da banda da casa e uma surpresa da diretoria.',
    data: '2025-03-05',
    categoria: 'Eventos',
    url: 'https://morvala.test/noticias/baile',
  },
  { titulo: 'Regras de duelo atualizadas', resumo: 'Leia as mudanças antes do próximo torneio.', data: '2025-02-20', categoria: 'Avisos', url: null },
];

const CRASHES = [
  { id: 'UECC-Windows-7F3A', quando: Date.UTC(2025, 2, 5, 17, 3), erro: 'Fatal error: acesso inválido à memória', enviado: false },
  { id: 'UECC-Windows-51B0', quando: Date.UTC(2025, 2, 4, 1, 12), erro: null, enviado: true },
  { id: 'UECC-Windows-0D9E', quando: 0, erro: null, enviado: false },
];

const STATUS_TESTE = { online: true, jogadores: 3, maximo: 20, ping_ms: 41, endereco: 'teste.morvala.test:7778', servidor: 'teste' };

async function abrirCrash(pagina) {
  await pagina.click('#ajustes');
  await pagina.click('#menu-crash');
}

const PROBLEMAS = {
  arquivos: 312,
  problemas: [
    { caminho: 'Content/Paks/ArcaneMP-WindowsNoEditor.pak', motivo: 'diferente' },
    { caminho: 'ArcaneMPClient.dll', motivo: 'faltando' },
  ],
  baixar: 5.3 * 1048576,
};

async function abrirVerificar(pagina) {
  await pagina.click('#ajustes');
  await pagina.click('#menu-verificar');
}

const verificarDiz = (pagina, texto) =>
  esperarValor(pagina, (t) => document.getElementById('verificar-texto').textContent.startsWith(t), true, texto);

const dialogoDiz = (pagina, texto) =>
  esperarValor(pagina, (t) => document.getElementById('crash-texto').textContent.startsWith(t), true, texto);
const avisoDiz = (pagina, texto) =>
  esperarValor(pagina, (t) => document.getElementById('crash-msg').textContent.startsWith(t), true, texto);

// name, answers of the bridge, how the screen is reached and, for a few, more options of the
// page (`relogio`: a page clock that the steps move on instead of waiting)
const TELAS = [
  ['starting', { info: nunca }, (p) => esperarTela(p, { mensagem: 'Iniciando o feitiço…' })],
  ['start-up failed', { info: falha(0, 'launcher', 'Falta um arquivo.') }, (p) => esperarTela(p, { erro: true, primario: 'Fechar' })],
  ['looking for an update', { verificar_atualizacao: nunca }, (p) => esperarTela(p, { mensagem: 'Procurando atualização…' })],
  [
    'update offered and downloading',
    { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' }, instalar_atualizacao: nunca },
    async (p, ponte) => {
      await ponte.chamado('instalar_atualizacao');
      await ponte.emitir('atualizacao', { feito: 3 * MB, total: 12 * MB });
      await esperarTela(p, { progresso: 25 });
    },
  ],
  [
    'update failed',
    { verificar_atualizacao: { versao: '0.6.0', atual: '0.5.4' }, instalar_atualizacao: falha(0, 'launcher', 'A assinatura não confere.') },
    (p) => esperarTela(p, { erro: true, primario: 'Continuar' }),
  ],
  [
    'download in progress',
    { cliente_instalado: false, instalar_cliente: nunca },
    async (p, ponte) => {
      await ponte.chamado('instalar_cliente');
      await ponte.emitir('instalacao', { fase: 'baixando', feito: 143 * MB, total: 312 * MB });
      await esperarTela(p, { secundario: 'Cancelar', progresso: 46 });
    },
  ],
  [
    'download with its pace',
    { cliente_instalado: false, instalar_cliente: nunca },
    async (p, ponte) => {
      await ponte.chamado('instalar_cliente');
      await ponte.emitir('instalacao', { fase: 'baixando', feito: 100 * MB, total: 235 * MB });
      // the pace is said once two seconds of the transfer have been seen
      await p.clock.fastForward(2100);
      await ponte.emitir('instalacao', { fase: 'baixando', feito: 104 * MB, total: 235 * MB });
      await esperarValor(p, () => !document.getElementById('previsao').hidden, true);
    },
    { relogio: true },
  ],
  [
    'download waiting to try again',
    { cliente_instalado: false, instalar_cliente: nunca },
    async (p, ponte) => {
      await ponte.chamado('instalar_cliente');
      await ponte.emitir('instalacao', { fase: 'baixando', feito: 100 * MB, total: 235 * MB, nova_tentativa_em: 8, sem_conexao: true });
      await esperarTela(p, { mensagem: 'Não deu para conectar. Tentando de novo em 8 s…' });
    },
  ],
  [
    'download paused',
    { cliente_instalado: false, instalar_cliente: falha(0, 'cancelado', 'Cancelado.') },
    (p) => esperarTela(p, { primario: 'Continuar', erro: false }),
  ],
  [
    'install failed',
    { cliente_instalado: false, instalar_cliente: falha(0, 'instalacao', 'O arquivo baixado não confere.') },
    (p) => esperarTela(p, { primario: 'Tentar de novo', erro: true }),
  ],
  ['signed out', { tem_conta: false }, (p) => esperarTela(p, { primario: 'Entrar com Discord' })],
  [
    'sign-in waiting for the browser',
    { tem_conta: false, entrar_com_discord: nunca },
    async (p) => {
      await esperarTela(p, { primario: 'Entrar com Discord' });
      await p.click('#primario');
      await esperarTela(p, { secundario: 'Cancelar', girando: true });
    },
  ],
  ['reading the situation', { situacao: nunca }, (p) => esperarTela(p, { mensagem: 'Consultando a sua matrícula…' })],
  ['situation failed', { situacao: falha(0, 'rede', 'O site não respondeu.') }, (p) => esperarTela(p, { erro: true, primario: 'Tentar de novo' })],
  ['out of the queue', { noticias: NOTICIAS }, (p) => esperarTela(p, TELA_FORA)],
  [
    'taken out of the queue, two servers',
    { situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'fora', motivo: 'removida' } }) },
    (p) => esperarTela(p, { primario: 'Entrar na fila' }),
  ],
  [
    'queue waiting with a position',
    { situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'aguardando', posicao: 7 } }) },
    (p) => esperarTela(p, { secundario: 'Sair da fila' }),
  ],
  [
    'slot reserved on the test server',
    { situacao: situacao({ servidores: DOIS_SERVIDORES, servidor: 'teste', fila: { estado: 'reservada' } }), status_servidor: STATUS_TESTE },
    (p) => esperarTela(p, { primario: 'Entrar no castelo' }),
  ],
  ['slot kept for a return', { situacao: situacao({ fila: { estado: 'reconexao' } }) }, (p) => esperarTela(p, { primario: 'Voltar ao castelo' })],
  ['already in the castle', { situacao: situacao({ fila: { estado: 'conectado' } }) }, (p) => esperarTela(p, { primario: 'Atualizar' })],
  [
    'game starting',
    { situacao: situacao({ fila: { estado: 'reservada' } }), abrir_jogo: nunca },
    async (p) => {
      await esperarTela(p, { primario: 'Entrar no castelo' });
      await p.click('#primario');
      await esperarTela(p, { mensagem: 'A sua vaga no castelo saiu! Abrindo o jogo…' });
    },
  ],
  [
    'game open',
    { situacao: situacao({ fila: { estado: 'reservada' } }) },
    async (p) => {
      await esperarTela(p, { primario: 'Entrar no castelo' });
      await p.click('#primario');
      await esperarTela(p, { primario: 'Fechar', secundario: null });
    },
  ],
  [
    'game failed to open',
    { situacao: situacao({ fila: { estado: 'reservada' } }), abrir_jogo: falha(0, 'launcher', 'O loader não abriu.') },
    async (p) => {
      await esperarTela(p, { primario: 'Entrar no castelo' });
      await p.click('#primario');
      await esperarTela(p, { primario: 'Tentar de novo', erro: true });
    },
  ],
  [
    'cannot play, enrolment pending',
    { situacao: situacao({ jogar: { pode: false, motivo: 'matricula_pendente' }, matricula: { analise: 'entrevista' } }) },
    (p) => esperarTela(p, { primario: 'Abrir o site' }),
  ],
  [
    'cannot play, account blocked',
    { situacao: situacao({ jogar: { pode: false, motivo: 'bloqueada' } }) },
    (p) => esperarTela(p, { primario: 'Fechar', erro: true }),
  ],
  [
    'news tab with items',
    { noticias: NOTICIAS },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await esperarValor(p, () => document.querySelectorAll('#noticias li').length, 2);
      await p.click('#aba-noticias');
    },
  ],
  [
    'news tab after a failed load',
    { noticias: falha(0, 'rede', 'Sem internet.') },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await p.click('#aba-noticias');
      await esperarValor(p, () => !document.getElementById('noticias-vazio').hidden, true);
    },
  ],
  [
    'report menu open',
    {},
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await p.click('#ajustes');
      await esperarValor(p, () => document.activeElement.id, 'menu-crash');
    },
  ],
  [
    'diagnostic copied',
    {},
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await p.click('#ajustes');
      await p.click('#menu-diagnostico');
      await esperarValor(p, () => document.getElementById('relato-aviso').textContent, 'Diagnóstico copiado. Cole na conversa com a staff.');
    },
  ],
  [
    'crash dialog searching',
    { crashes: nunca },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await dialogoDiz(p, 'Procurando os crashes do jogo…');
    },
  ],
  [
    'crash dialog empty',
    { crashes: [] },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await dialogoDiz(p, 'Nenhum crash no computador.');
    },
  ],
  [
    'crash dialog read error',
    { crashes: falha(0, 'launcher', 'Acesso negado.') },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await dialogoDiz(p, 'Não deu para ler a pasta de crashes.');
    },
  ],
  [
    'crash dialog listing',
    { crashes: CRASHES },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await esperarValor(p, () => document.activeElement.id, 'crash-0');
    },
  ],
  [
    'crash dialog listing while signed out',
    { tem_conta: false, crashes: CRASHES },
    async (p) => {
      await esperarTela(p, { primario: 'Entrar com Discord' });
      await abrirCrash(p);
      await avisoDiz(p, 'Entre com o Discord no launcher para mandar o crash.');
    },
  ],
  [
    'crash dialog sending',
    { crashes: CRASHES, enviar_crash: nunca },
    async (p, ponte) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await esperarValor(p, () => document.activeElement.id, 'crash-0');
      await p.check('#crash-2');
      await p.fill('#crash-nota', 'Abri o inventário perto da Torre do Relógio.');
      await p.click('#crash-enviar');
      await ponte.chamado('enviar_crash');
      await ponte.emitir('crash-envio', { feito: 2.4 * MB, total: 6.2 * MB });
      await avisoDiz(p, 'Crash 1 de 2: 2,4 de 6,2 MB.');
    },
  ],
  [
    'crash dialog done',
    { crashes: CRASHES },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await esperarValor(p, () => document.activeElement.id, 'crash-0');
      await p.click('#crash-enviar');
      await avisoDiz(p, 'Crash enviado.');
    },
  ],
  [
    'crash dialog failed upload',
    { crashes: CRASHES, enviar_crash: falha(0, 'rede', 'O site não respondeu.') },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirCrash(p);
      await esperarValor(p, () => document.activeElement.id, 'crash-0');
      await p.click('#crash-enviar');
      await avisoDiz(p, 'O crash não foi enviado.');
    },
  ],
];

TELAS.push(
  [
    'files being checked',
    { verificar_cliente: nunca },
    async (p, ponte) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await ponte.chamado('verificar_cliente');
      await ponte.emitir('verificacao', { feito: 60 * MB, total: 235 * MB });
      await verificarDiz(p, 'Conferindo os arquivos do multiplayer: 26%.');
    },
  ],
  [
    'files all right',
    { verificar_cliente: { arquivos: 312, problemas: [], baixar: 0 } },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await verificarDiz(p, 'Tudo certo: 312 arquivos conferidos.');
    },
  ],
  [
    'files with problems',
    { verificar_cliente: PROBLEMAS },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await verificarDiz(p, '2 arquivos com problema.');
      await esperarValor(p, () => document.activeElement.id, 'verificar-acao');
    },
  ],
  [
    'files being repaired',
    { verificar_cliente: PROBLEMAS, reparar_cliente: nunca },
    async (p, ponte) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await verificarDiz(p, '2 arquivos com problema.');
      await p.click('#verificar-acao');
      await ponte.chamado('reparar_cliente');
      await ponte.emitir('instalacao', { fase: 'reparando', feito: 2 * MB, total: 5.3 * MB });
      await verificarDiz(p, 'Reparando: 2,0 de 5,3 MB.');
      // with its pace, said once two seconds of the transfer have been seen
      await p.clock.fastForward(2100);
      await ponte.emitir('instalacao', { fase: 'reparando', feito: 3 * MB, total: 5.3 * MB });
      await esperarValor(p, () => !document.getElementById('verificar-previsao').hidden, true);
    },
    { relogio: true },
  ],
  [
    'files repaired',
    { verificar_cliente: PROBLEMAS, reparar_cliente: null },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await verificarDiz(p, '2 arquivos com problema.');
      await p.click('#verificar-acao');
      await verificarDiz(p, 'Reparo concluído.');
    },
  ],
  [
    'files cannot be checked without their record',
    {
      verificar_cliente: falha(0, 'sem_registro', 'Esta instalação do multiplayer não tem a lista dos arquivos para conferir. Instale o multiplayer de novo (235 MB): depois disso, a verificação funciona.'),
    },
    async (p) => {
      await esperarTela(p, TELA_FORA);
      await abrirVerificar(p);
      await verificarDiz(p, 'Esta instalação do multiplayer não tem a lista');
    },
  ],
);

const TAMANHOS = [
  { width: 960, height: 600 },
  { width: 760, height: 520 },
];

// One page per screen, checked at both window sizes.
for (const [nome, respostas, chegar, opcoes = {}] of TELAS) {
  test(`WCAG 2.1 A and AA, focus seen: ${nome}`, async () => {
    // The scene at rest (reduced motion): the sparks the page moves would otherwise pass behind
    // the text at a moment no run can choose, and the contrast is the static scene's.
    await comPagina({ ...opcoes, respostas, movimentoReduzido: true }, async ({ pagina, ponte }) => {
      await chegar(pagina, ponte);
      const problemas = {};
      for (const tamanho of TAMANHOS) {
        await pagina.setViewportSize(tamanho);
        problemas[`${tamanho.width}x${tamanho.height}`] = [...(await auditar(pagina)), ...(await focoVisivel(pagina))];
      }
      assert.deepEqual(problemas, { '960x600': [], '760x520': [] });
    });
  });
}
