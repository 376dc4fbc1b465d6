// A transfer's pace from its samples, and how it is written, without a browser: the page's own
// module run by node.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { anotar, leitura, novoRitmo, textoDoRitmo } from '../../ui/ritmo.js';

const MIB = 1048576;

// Samples every 200 ms from `desde` (ms) at `porSegundo` bytes a second, from `feito` bytes.
function amostrar(ritmo, { desde = 0, ate, porSegundo, feito = 0 }) {
  let r = ritmo;
  for (let t = desde; t <= ate; t += 200) r = anotar(r, t, feito + Math.round(((t - desde) / 1000) * porSegundo));
  return r;
}

test('the pace: silent for two seconds, then over the last five; a stall lowers it, then hides it', () => {
  const r = amostrar(novoRitmo(), { ate: 12000, porSegundo: 2 * MIB, feito: 100 * MIB });
  const casos = [
    // [at (ms), what the player reads]
    [1800, null], // too young to tell (only the samples up to then)
    [12000, '2,0 MB/s · faltam 58 s'], // (240 - 124) MiB at 2 MiB/s
    [13000, '2,0 MB/s · faltam 58 s'], // a second without news: not yet a stall
    [14000, '1,2 MB/s · faltam 1 min 40 s'], // 2 s still: 6 MiB in the last 5 s, 97 s to tens
    [17001, null], // nothing over the whole window
  ];
  for (const [agora, esperado] of casos) {
    const ritmo = agora < 12000 ? amostrar(novoRitmo(), { ate: agora, porSegundo: 2 * MIB, feito: 100 * MIB }) : r;
    assert.equal(textoDoRitmo(leitura(ritmo, agora, 240 * MIB)), esperado, `${agora} ms`);
  }
});

test('the pace follows a change within the window and keeps few samples however many events come', () => {
  let r = amostrar(novoRitmo(), { ate: 10000, porSegundo: 4 * MIB });
  // the same 4 MiB/s, then a tenth of it: five seconds later the window holds only the new pace
  const feito = r.amostras.at(-1).feito;
  r = amostrar(r, { desde: 10200, ate: 15000, porSegundo: 0.4 * MIB, feito: feito + 0.08 * MIB });
  assert.equal(textoDoRitmo(leitura(r, 15000, null)), '410 KB/s');
  // a piece a millisecond for a second: samples are at least 100 ms apart
  const ate15 = r.amostras.at(-1).feito;
  for (let t = 15001; t <= 16000; t++) r = anotar(r, t, ate15 + (t - 15000) * 1000);
  assert.ok(r.amostras.length <= 5000 / 100 + 2, `${r.amostras.length} amostras`);
});

test('time left is written to what is worth reading', () => {
  const casos = [
    [0.2, 'falta 1 s'],
    [45.2, 'faltam 46 s'],
    [59.9, 'falta 1 min'],
    [100, 'faltam 1 min 40 s'],
    [594, 'faltam 9 min 50 s'],
    [599, 'faltam 10 min'],
    [1505, 'faltam 25 min'],
    [3599, 'falta 1 h'],
    [3900, 'faltam 1 h 5 min'],
  ];
  for (const [segundos, esperado] of casos) {
    assert.equal(textoDoRitmo({ porSegundo: 2.3 * MIB, faltam: segundos }), `2,3 MB/s · ${esperado}`, `${segundos} s`);
  }
  assert.equal(textoDoRitmo({ porSegundo: 500, faltam: null }), '1 KB/s');
  assert.equal(textoDoRitmo(null), null);
});
