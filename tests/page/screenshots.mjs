#!/usr/bin/env node
// Screenshots of the page's main screens at the window's size (960 by 600) and at its minimum
// (760 by 520), driven by the same scripted bridge as the tests.
//
//   node tests/page/screenshots.mjs out/
//
// Writes one PNG per screen and size into the given folder (default: out/page-screenshots).

import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { comPagina, DOIS_SERVIDORES, esperarTela, liberarRecursos, situacao } from './ponte.mjs';

const pasta = resolve(process.argv[2] ?? 'out/page-screenshots');
const MB = 1048576;

const NOTICIAS = [
  {
    titulo: 'Baile de inverno no Salão Principal',
    resumo: 'As portas abrem no sábado às 21h. Vestes de gala, música da banda da casa e uma surpresa da diretoria.',
    data: '2025-03-05',
    categoria: 'Eventos',
    url: 'https://morvala.test/noticias/baile',
  },
  {
    titulo: 'Nova casa de chá em Hogsmeade',
    resumo: 'Madame Rosmerta ganhou concorrência: a casa de chá abre com doces da temporada.',
    data: '2025-02-27',
    categoria: 'Mundo',
    url: 'https://morvala.test/noticias/cha',
  },
  {
    titulo: 'Regras de duelo atualizadas',
    resumo: 'Leia as mudanças antes do próximo torneio.',
    data: '2025-02-20',
    categoria: 'Avisos',
    url: null,
  },
];

const CRASHES = [
  { id: 'UECC-Windows-7F3A', quando: Date.UTC(2025, 2, 5, 17, 3), erro: 'Fatal error: acesso inválido à memória', enviado: false },
  { id: 'UECC-Windows-51B0', quando: Date.UTC(2025, 2, 4, 1, 12), erro: null, enviado: true },
  { id: 'UECC-Windows-0D9E', quando: 0, erro: null, enviado: false },
];

const telas = [
  {
    nome: 'inicio',
    respostas: { noticias: NOTICIAS },
    pronto: async (pagina) => esperarTela(pagina, { primario: 'Entrar na fila' }),
  },
  {
    nome: 'fila',
    respostas: {
      noticias: NOTICIAS,
      situacao: situacao({ servidores: DOIS_SERVIDORES, fila: { estado: 'aguardando', posicao: 7 } }),
    },
    pronto: async (pagina) => esperarTela(pagina, { secundario: 'Sair da fila' }),
  },
  {
    nome: 'vaga',
    respostas: {
      noticias: NOTICIAS,
      situacao: situacao({ servidores: DOIS_SERVIDORES, servidor: 'teste', fila: { estado: 'reservada' } }),
      status_servidor: { online: true, jogadores: 3, maximo: 20, ping_ms: 41, endereco: 'teste.morvala.test:7778', servidor: 'teste' },
    },
    pronto: async (pagina) => esperarTela(pagina, { primario: 'Entrar no castelo' }),
  },
  {
    nome: 'download',
    respostas: { cliente_instalado: false, instalar_cliente: () => new Promise(() => {}) },
    pronto: async (pagina, ponte) => {
      await ponte.chamado('instalar_cliente');
      await ponte.emitir('instalacao', { fase: 'baixando', feito: 143 * MB, total: 312 * MB });
      await esperarTela(pagina, { secundario: 'Cancelar', progresso: 46 });
    },
  },
  {
    nome: 'erro',
    respostas: { situacao: situacao({ jogar: { pode: false, motivo: 'matricula_pendente' }, matricula: { analise: 'entrevista' } }) },
    pronto: async (pagina) => esperarTela(pagina, { primario: 'Abrir o site' }),
  },
  {
    nome: 'crash',
    respostas: { crashes: CRASHES, enviar_crash: () => new Promise(() => {}) },
    pronto: async (pagina, ponte) => {
      await esperarTela(pagina, { primario: 'Entrar na fila' });
      await pagina.click('#ajustes');
      await pagina.click('#menu-crash');
      await pagina.waitForSelector('#crash-0:focus');
      await pagina.check('#crash-2');
      await pagina.fill('#crash-nota', 'Abri o inventário perto da Torre do Relógio.');
      await pagina.click('#crash-enviar');
      await ponte.emitir('crash-envio', { feito: 2.4 * MB, total: 6.2 * MB });
    },
  },
  {
    nome: 'noticias',
    respostas: { noticias: NOTICIAS },
    pronto: async (pagina) => {
      await esperarTela(pagina, { primario: 'Entrar na fila' });
      await pagina.click('#aba-noticias');
      await pagina.hover('#noticias li:first-child button');
    },
  },
];

const tamanhos = [
  { width: 960, height: 600 },
  { width: 760, height: 520 },
];

mkdirSync(pasta, { recursive: true });
try {
  for (const tamanho of tamanhos) {
    for (const tela of telas) {
      await comPagina({ tamanho, respostas: tela.respostas }, async ({ pagina, ponte }) => {
        await tela.pronto(pagina, ponte);
        // fonts in, and every transition (bar fill, hover, focus glow) at its end; the scene's
        // endless animations are left running
        await pagina.evaluate(async () => {
          await document.fonts.ready;
          const finitas = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
          await Promise.all(finitas.map((a) => a.finished.catch(() => {})));
        });
        const arquivo = `${pasta}/${tela.nome}-${tamanho.width}x${tamanho.height}.png`;
        await pagina.screenshot({ path: arquivo });
        console.log(arquivo);
      });
    }
  }
} finally {
  await liberarRecursos();
}
