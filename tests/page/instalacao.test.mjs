// The client install as the native side reports it: the "instalacao" events of a run of the
// configured zip (246833442 bytes) in the order and shape the install sends them — resumed from a
// part file, every phase, the end events with `feito` equal to `total`, "pronto" — and the
// answers its failures really carry.

import { test } from 'node:test';
import { comPagina, esperarTela, TELA_FORA } from './ponte.mjs';

const T = 246833442; // cliente.download.tamanho
const EXTRAIDO = 283115520; // the sum of the unpacked sizes

const evento = (fase, feito, total) => ({ fase, feito, total });

test('a resumed install draws each real event of every phase, then goes on', async () => {
  const opcoes = { respostas: { cliente_instalado: false }, preparar: (ponte) => ponte.segurar('instalar_cliente') };
  await comPagina(opcoes, async ({ pagina, ponte, preparado: instalacao }) => {
    await ponte.chamado('instalar_cliente');
    const baixando = (mb) => `Baixando o multiplayer do Hogwarts Legacy: ${mb} de 235 MB.`;
    const passos = [
      [evento('baixando', 123416721, T), baixando(118), 50],
      // A drop: the wait before the download resumes by itself, where it stopped.
      [{ ...evento('baixando', 123416721, T), nova_tentativa_em: 8 }, 'Conexão caiu. Tentando de novo em 8 s…', 50],
      [evento('baixando', 185125081, T), baixando(177), 75],
      [evento('baixando', T, T), baixando(235), 100],
      [evento('conferindo', 0, T), 'Conferindo o arquivo baixado…', 100],
      [evento('extraindo', 0, EXTRAIDO), 'Instalando: 0%.', 0],
      [evento('extraindo', 94371840, EXTRAIDO), 'Instalando: 33%.', 33],
      [evento('extraindo', EXTRAIDO, EXTRAIDO), 'Instalando: 100%.', 100],
      [evento('pronto', T, T), 'Instalando: 100%.', 100],
    ];
    for (const [e, mensagem, progresso] of passos) {
      await ponte.emitir('instalacao', e);
      await esperarTela(pagina, { mensagem, progresso, erro: false, secundario: 'Cancelar' }, JSON.stringify(e));
    }
    instalacao.resolver(null);
    await esperarTela(pagina, TELA_FORA);
  });
});

test('the real failures of an install: paused, a short disk, a corrupt download', async () => {
  const casos = [
    [
      ['cancelado', 'Download pausado.'],
      { mensagem: 'Download pausado. Ao continuar, ele retoma de onde parou.', erro: false, primario: 'Continuar' },
    ],
    [
      [
        'instalacao',
        'Falta espaço no disco: o multiplayer precisa de 923 MB livres e só há 600 MB. Libere espaço e tente de novo.',
      ],
      {
        mensagem:
          'A instalação do multiplayer parou. Falta espaço no disco: o multiplayer precisa de 923 MB livres e só há 600 MB. Libere espaço e tente de novo.',
        erro: true,
        primario: 'Tentar de novo',
      },
    ],
    [
      ['instalacao', 'O arquivo baixado veio corrompido. Tente de novo; se o erro continuar, avise a staff.'],
      {
        mensagem:
          'A instalação do multiplayer parou. O arquivo baixado veio corrompido. Tente de novo; se o erro continuar, avise a staff.',
        erro: true,
        primario: 'Tentar de novo',
      },
    ],
  ];
  for (const [[codigo, mensagem], esperado] of casos) {
    const opcoes = { respostas: { cliente_instalado: false }, preparar: (ponte) => ponte.segurar('instalar_cliente') };
    await comPagina(opcoes, async ({ pagina, ponte, preparado: instalacao }) => {
      await ponte.chamado('instalar_cliente');
      await ponte.emitir('instalacao', evento('baixando', 52428800, T));
      await esperarTela(pagina, { mensagem: 'Baixando o multiplayer do Hogwarts Legacy: 50 de 235 MB.' }, codigo);
      instalacao.falhar(0, codigo, mensagem);
      await esperarTela(pagina, { ...esperado, secundario: 'Fechar', progresso: null, foco: 'primario' }, codigo);
      await pagina.click('#primario');
      await ponte.chamado('instalar_cliente', 2);
    });
  }
});
