// The news tab and the status line drawing the launcher's real answers: respostas.json holds
// what morvala-headless-status answered to `noticias` and `status_servidor` (checked by the
// end-to-end tests in tests/status_news), so these tests show that what the native side really
// sends draws right.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { comPagina, esperarValor } from './ponte.mjs';

const respostas = JSON.parse(readFileSync(new URL('../status_news/respostas.json', import.meta.url), 'utf8'));

test('real news answer: order, cleaned texts, dates, links and the highlight', async () => {
  await comPagina({ respostas: { noticias: respostas.noticias } }, async ({ pagina, ponte }) => {
    await esperarValor(pagina, () => document.querySelectorAll('#noticias li').length, respostas.noticias.length);
    const vista = await pagina.evaluate(() => ({
      itens: [...document.querySelectorAll('#noticias > li > button.noticia')].map((b) => [
        b.querySelector('.noticia__meta').textContent,
        b.querySelector('h3').textContent,
        b.querySelector('p').textContent,
        !b.disabled,
      ]),
      selo: document.getElementById('noticias-total').textContent,
      vazio: !document.getElementById('noticias-vazio').hidden,
      destaque: ['destaque-rotulo', 'destaque-titulo', 'destaque-texto'].map((id) => document.getElementById(id).textContent),
      link: !document.getElementById('destaque-link').hidden,
    }));
    const torneio = respostas.noticias[2].titulo;
    assert.equal([...torneio].length, 90);
    assert.ok(torneio.endsWith('…'));
    assert.deepEqual(vista, {
      itens: [
        ['Notícia · 10 de abr de 2025', 'Nova casa de chá', 'Em Hogsmeade.', true],
        ['Eventos · 5 de mar de 2025', 'Baile de inverno', 'O Salão Principal abre as portas no sábado.', true],
        ['Quadribol · 5 de mar de 2025', torneio, 'Cada casa monta um time de sete. O treino começa na segunda.', false],
        ['Notícia · 31 de dez de 2024', 'Regras atualizadas', '', false],
      ],
      selo: '4',
      vazio: false,
      destaque: ['Última notícia · 10 de abr de 2025', 'Nova casa de chá', 'Em Hogsmeade.'],
      link: true,
    });

    await pagina.click('#destaque-link');
    await ponte.chamado('abrir_site');
    await pagina.click('#aba-noticias');
    await pagina.click('#noticias li:nth-child(2) button');
    await ponte.chamado('abrir_site', 2);
    assert.deepEqual(
      ponte.chamadas.filter((c) => c.nome === 'abrir_site').map((c) => c.args),
      [{ url: respostas.noticias[0].url }, { url: respostas.noticias[1].url }],
    );
  });
});

test('real status answers: a server that is up and one that is down', async () => {
  const casos = [
    [respostas.status_servidor, 'Online · 12/64 jogadores · 3 ms', 'status online'],
    [respostas.status_servidor_fora_do_ar, 'Offline', 'status offline'],
  ];
  for (const [resposta, esperado, classe] of casos) {
    await comPagina({ respostas: { status_servidor: resposta } }, async ({ pagina }) => {
      await esperarValor(pagina, () => document.getElementById('status-texto').textContent, esperado, undefined, esperado);
      assert.deepEqual(
        await pagina.evaluate(() => [document.getElementById('status').className, document.getElementById('status').title]),
        [classe, 'localhost:27881'],
        esperado,
      );
    });
  }
});
