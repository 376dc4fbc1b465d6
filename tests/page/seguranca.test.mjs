// What the page's policy and markup keep out: frames (even of the page's own origin, which would
// reach the bridge) and addresses outside the page that the engine could connect to before the
// shell refuses the navigation.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { comPagina, esperarTela, esperarValor, origem, TELA_FORA } from './ponte.mjs';

test('a frame of the page itself is refused and never reaches the bridge', async () => {
  await comPagina({ semVerificar: true }, async ({ pagina, ponte }) => {
    await esperarTela(pagina, TELA_FORA);
    await ponte.emDia();
    const antes = ponte.nomes([]);
    const quadro = await pagina.evaluate(async (endereco) => {
      const frame = document.createElement('iframe');
      const fim = new Promise((pronto) => {
        frame.addEventListener('load', pronto, { once: true });
        document.addEventListener('securitypolicyviolation', pronto, { once: true });
      });
      frame.src = endereco;
      document.body.append(frame);
      await fim;
      // The harness's stand-in bridge is injected into every frame, even the blank document a
      // refused frame keeps, so what shows the refusal is that the page itself never loads there
      // (the real engine's bridge is checked by the window tests).
      let carregado;
      try {
        carregado = frame.contentWindow.location.href;
      } catch {
        carregado = 'inacessível';
      }
      return { carregado, violacoes: window.__violacoes };
    }, `${origem()}/index.html`);
    assert.notEqual(quadro.carregado, `${origem()}/index.html`, 'the frame loaded the page');
    assert.ok(
      quadro.violacoes.some((v) => v.startsWith('frame-src')),
      `no frame-src violation: ${quadro.violacoes.join(', ')}`,
    );
    // Had the frame's page started, its own start-up would have asked for `info` again.
    await ponte.emDia();
    assert.deepEqual(ponte.nomes([]), antes);
    assert.equal(ponte.contar('info'), 1);
  });
});

test('the page holds no outside address: news open through abrir_site', async () => {
  const noticias = [
    { titulo: 'Fora', resumo: 'x', data: '2026-01-02', categoria: null, url: 'https://fora.example/pagina' },
    { titulo: 'Do site', resumo: 'y', data: '2026-01-03', categoria: null, url: 'https://morvala.test/noticias/a' },
  ];
  await comPagina({ respostas: { noticias } }, async ({ pagina, ponte }) => {
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, 2);
    await esperarTela(pagina, TELA_FORA);
    // Every address-bearing attribute on the page points at the page's own files.
    const externos = await pagina.evaluate(() => {
      const atributos = ['href', 'src', 'srcset', 'action', 'formaction', 'ping', 'poster', 'data', 'xlink:href'];
      const achados = [];
      for (const elemento of document.querySelectorAll('*')) {
        for (const nome of atributos) {
          const valor = elemento.getAttribute(nome);
          if (valor === null) continue;
          const endereco = new URL(valor, document.baseURI);
          if (endereco.origin !== location.origin) achados.push(`${elemento.tagName} ${nome}=${valor}`);
        }
      }
      return achados;
    });
    assert.deepEqual(externos, []);

    await pagina.click('#aba-noticias');
    await pagina.click('#noticias li:nth-child(1) button');
    await ponte.chamado('abrir_site');
    assert.deepEqual(ponte.chamadas.find((c) => c.nome === 'abrir_site').args, { url: 'https://fora.example/pagina' });
    // The harness fails the test on any request that left the local server.
  });
});
