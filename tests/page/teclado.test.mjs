// The whole road by keyboard alone (Tab, Shift+Tab, Enter, Space, Escape and the arrows): sign
// in, join the queue and leave it, send a crash report, switch tabs. No mouse event is sent.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarIgual, esperarTela, esperarValor, TELA_FORA } from './ponte.mjs';

const CRASHES = [
  { id: 'UECC-Windows-AAA', quando: 0, erro: 'Fatal error', enviado: false },
  { id: 'UECC-Windows-BBB', quando: 0, erro: null, enviado: false },
];
const NOTICIAS = [{ titulo: 'Baile de inverno', resumo: 'No sábado.', data: '2025-03-05', categoria: 'Eventos', url: 'https://morvala.test/baile' }];

const foco = (pagina) => pagina.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const esperarFoco = (pagina, id, rotulo) => esperarIgual(() => foco(pagina), id, rotulo ?? id);

// Presses `tecla` once per expected stop and returns where the focus went each time.
async function percorrer(pagina, tecla, vezes) {
  const paradas = [];
  for (let i = 0; i < vezes; i++) {
    await pagina.keyboard.press(tecla);
    paradas.push(await foco(pagina));
  }
  return paradas;
}

test('keyboard only: sign in, queue in and out, a crash report, the tabs', async () => {
  await comPagina({ respostas: { tem_conta: false, crashes: CRASHES, noticias: NOTICIAS } }, async ({ pagina, ponte }) => {
    const ratos = [];
    await pagina.exposeBinding('__rato', (_fonte, tipo) => ratos.push(tipo));
    await pagina.evaluate(() => {
      for (const tipo of ['mousedown', 'mouseup', 'pointerdown']) document.addEventListener(tipo, () => window.__rato(tipo), true);
    });

    // sign in: Enter on the button the question focused; while the browser is open the focus waits
    // on "Cancelar"
    await esperarTela(pagina, { primario: 'Entrar com Discord', foco: 'primario' });
    const login = ponte.segurar('entrar_com_discord');
    await pagina.keyboard.press('Enter');
    await esperarTela(pagina, { secundario: 'Cancelar', foco: 'secundario' });
    login.resolver(null);
    await esperarTela(pagina, TELA_FORA);

    // the order of the whole page, back from "Entrar na fila" and forwards again: the reading
    // order of the screen
    const ordem = ['aba-inicio', 'discord', 'ajustes', 'destaque-link', 'trocar', 'primario', 'secundario'];
    assert.deepEqual(await percorrer(pagina, 'Shift+Tab', 5), ordem.slice(0, 5).reverse(), 'Shift+Tab');
    assert.deepEqual(await percorrer(pagina, 'Tab', 6), ordem.slice(1), 'Tab');
    await pagina.keyboard.press('Shift+Tab');
    await esperarFoco(pagina, 'primario');

    // join with Space, leave with Enter on "Sair da fila", which took the focus
    await pagina.keyboard.press(' ');
    await esperarTela(pagina, { secundario: 'Sair da fila', foco: 'secundario' });
    await pagina.keyboard.press('Enter');
    await esperarTela(pagina, TELA_FORA);
    assert.deepEqual(ponte.nomes().filter((n) => n.includes('fila')), ['parar_fila', 'entrar_na_fila', 'acompanhar_fila', 'sair_da_fila', 'parar_fila']);

    // the report menu: Enter opens it on its item, Escape closes it back on the button, Space opens
    // it again, the arrows keep to its items, Tab away closes it
    assert.deepEqual(await percorrer(pagina, 'Shift+Tab', 3), ['trocar', 'destaque-link', 'ajustes']);
    await pagina.keyboard.press('Enter');
    await esperarFoco(pagina, 'menu-crash');
    await pagina.keyboard.press('Escape');
    await esperarFoco(pagina, 'ajustes');
    assert.equal(await pagina.isVisible('#ajustes-menu'), false);
    await pagina.keyboard.press(' ');
    await esperarFoco(pagina, 'menu-crash');
    await pagina.keyboard.press('ArrowDown');
    await esperarFoco(pagina, 'menu-diagnostico');
    await pagina.keyboard.press('ArrowDown');
    await esperarFoco(pagina, 'menu-verificar');
    await pagina.keyboard.press('ArrowDown');
    await esperarFoco(pagina, 'menu-crash');
    await pagina.keyboard.press('End');
    await esperarFoco(pagina, 'menu-verificar');
    await pagina.keyboard.press('Home');
    await esperarFoco(pagina, 'menu-crash');
    await pagina.keyboard.press('Tab');
    await esperarValor(pagina, () => document.getElementById('ajustes-menu').hidden, true, 'Tab closes the menu');
    assert.equal(await pagina.getAttribute('#ajustes', 'aria-expanded'), 'false');

    // the crash dialog: open from the menu, tick the second crash with Space, write a note, send
    await pagina.keyboard.press('Shift+Tab');
    await esperarFoco(pagina, 'ajustes');
    await pagina.keyboard.press('Enter');
    await pagina.keyboard.press('Enter');
    await esperarFoco(pagina, 'crash-0');
    await pagina.keyboard.press('Tab');
    await pagina.keyboard.press(' ');
    await esperarValor(pagina, () => document.getElementById('crash-enviar').textContent, 'Enviar 2 crashes');
    await pagina.keyboard.press('Tab');
    await esperarFoco(pagina, 'crash-nota');
    await pagina.keyboard.type('Fechou no inventário.');
    assert.deepEqual(await percorrer(pagina, 'Tab', 2), ['crash-fechar', 'crash-enviar']);
    await pagina.keyboard.press('Enter');
    await ponte.respondido('enviar_crash', 2);
    await esperarFoco(pagina, 'crash-fechar');
    assert.deepEqual(
      ponte.chamadas.filter((c) => c.nome === 'enviar_crash').map((c) => c.args),
      CRASHES.map((c) => ({ id: c.id, nota: 'Fechou no inventário.' })),
    );
    assert.equal(await pagina.isVisible('#crash-enviar'), false);
    await pagina.keyboard.press('Escape');
    await esperarFoco(pagina, 'ajustes');
    assert.equal(await pagina.evaluate(() => document.getElementById('janela-crash').open), false);

    // the tabs: Shift+Tab to the selected tab, the arrows switch, Tab past the header's buttons
    // reaches the news
    assert.deepEqual(await percorrer(pagina, 'Shift+Tab', 2), ['discord', 'aba-inicio']);
    await pagina.keyboard.press('ArrowRight');
    await esperarFoco(pagina, 'aba-noticias');
    assert.equal(await pagina.isVisible('#painel-noticias'), true);
    assert.deepEqual(await percorrer(pagina, 'Tab', 3), ['discord', 'ajustes', 'BUTTON']);
    await esperarValor(pagina, () => document.activeElement.classList.contains('noticia'), true, 'the first news item');
    await pagina.keyboard.press('Enter');
    await ponte.chamado('abrir_site');
    assert.deepEqual(ponte.chamadas.find((c) => c.nome === 'abrir_site').args, { url: 'https://morvala.test/baile' });
    assert.deepEqual(await percorrer(pagina, 'Shift+Tab', 3), ['ajustes', 'discord', 'aba-noticias']);
    await pagina.keyboard.press('ArrowLeft');
    await esperarFoco(pagina, 'aba-inicio');
    assert.equal(await pagina.isVisible('#painel-inicio'), true);

    assert.deepEqual(ratos, [], 'no mouse event');
  });
});

test('keyboard only: a dialog being sent keeps Escape and the focus inside', async () => {
  await comPagina({ respostas: { crashes: CRASHES } }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    await pagina.keyboard.press('Shift+Tab');
    await pagina.keyboard.press('Shift+Tab');
    await esperarFoco(pagina, 'ajustes');
    await pagina.keyboard.press('Enter');
    await pagina.keyboard.press('Enter');
    await esperarFoco(pagina, 'crash-0');
    const envio = ponte.segurar('enviar_crash');
    // from the box, Tab to the note, the close button, and the send button
    await percorrer(pagina, 'Tab', 4);
    await esperarFoco(pagina, 'crash-enviar');
    await pagina.keyboard.press('Enter');
    await ponte.chamado('enviar_crash');
    await pagina.keyboard.press('Escape');
    assert.equal(await pagina.evaluate(() => document.getElementById('janela-crash').open), true, 'Escape refused while sending');
    envio.resolver(false);
    await esperarFoco(pagina, 'crash-fechar');
    await pagina.keyboard.press('Enter');
    await esperarFoco(pagina, 'ajustes');
  });
});
