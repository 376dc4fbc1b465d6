// "Copiar diagnóstico" in the report menu: the launcher's text asked for, handed to the
// clipboard through the bridge, and what the player reads and hears after it.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { anuncios, comPagina, esperarIgual, esperarTela, esperarValor, falha, TELA_FORA } from './ponte.mjs';

const TEXTO = 'Morvala Launcher 0.5.4\nSistema: Windows 10.0.22631 x86_64\nÚltimas linhas do registro:\n';
const COPIADO = 'Diagnóstico copiado. Cole na conversa com a staff.';

function aviso(pagina) {
  return pagina.evaluate(() => {
    const e = document.getElementById('relato-aviso');
    return e.hidden ? null : e.textContent;
  });
}

test('the menu item reads its title and description', async () => {
  await comPagina({}, async ({ pagina }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.click('#ajustes');
    const item = await pagina.evaluate(() => {
      const e = document.getElementById('menu-diagnostico');
      return [e.getAttribute('role'), ...[...e.children].map((c) => c.textContent)];
    });
    assert.deepEqual(item, ['menuitem', 'Copiar diagnóstico', 'Copie as informações do launcher para mandar à staff.']);
  });
});

test('copied: the text goes to the clipboard as the launcher wrote it, the player is told', async () => {
  await comPagina({ respostas: { diagnostico: TEXTO } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    const antes = (await anuncios(pagina)).length;
    // by keyboard: the menu opens on its first item, the arrow goes to the second
    await pagina.focus('#ajustes');
    await pagina.keyboard.press('Enter');
    await pagina.keyboard.press('ArrowDown');
    await pagina.keyboard.press('Enter');
    await ponte.respondido('copiar');
    assert.deepEqual(
      ponte.chamadas.filter((c) => ['diagnostico', 'copiar'].includes(c.nome)),
      [
        { nome: 'diagnostico', args: {} },
        { nome: 'copiar', args: { texto: TEXTO } },
      ],
    );
    await esperarIgual(() => aviso(pagina), COPIADO, 'aviso');
    await esperarIgual(async () => (await anuncios(pagina)).slice(antes), [['polido', COPIADO]], 'anúncios');
    assert.equal(await pagina.isVisible('#ajustes-menu'), false, 'the menu closes');
    assert.equal(await pagina.evaluate(() => document.activeElement.id), 'ajustes', 'focus back on the button');
  });
});

test('not copied: why, in the notice and the assertive region', async () => {
  const casos = [
    ['diagnostico', falha(0, 'launcher', 'O trabalho do comando terminou de forma anormal.')],
    ['copiar', falha(0, 'launcher', 'Não foi possível copiar para a área de transferência.')],
  ];
  for (const [nome, erro] of casos) {
    await comPagina({ respostas: { [nome]: erro } }, async ({ pagina, ponte }) => {
      await esperarTela(pagina, TELA_FORA);
      await pagina.click('#ajustes');
      await pagina.click('#menu-diagnostico');
      await ponte.respondido(nome);
      const esperado = `Não deu para copiar o diagnóstico. ${erro.erro.mensagem}`;
      await esperarIgual(() => aviso(pagina), esperado, 'aviso');
      assert.deepEqual((await anuncios(pagina)).at(-1), ['erro', esperado]);
      assert.equal(ponte.contar('copiar'), nome === 'copiar' ? 1 : 0);
    });
  }
});

test('the notice goes after a few seconds', async () => {
  await comPagina({ relogio: true }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.click('#ajustes');
    await pagina.click('#menu-diagnostico');
    await ponte.respondido('copiar');
    await esperarIgual(() => aviso(pagina), COPIADO, 'aviso');
    await pagina.clock.runFor(6500);
    await esperarValor(pagina, () => document.getElementById('relato-aviso').hidden, true, 'aviso some');
  });
});
