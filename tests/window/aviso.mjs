// The player called back by the real window: the launcher's window under Xvfb and openbox,
// driven through WebKitGTK's WebDriver, asked by its own page bridge to call the player back
// (`avisar`) while it has the focus, behind another window and minimised. The urgency hint is
// read with xprop and the notification from the notification service's stand-in on the test's
// own session bus.
//
//   node aviso.mjs <webdriver port> <window launcher> <notification record> <artifacts>
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { esperar as esperarAte, linhasJson, webDriver } from './webdriver.mjs';

const [porta, launcher, registro, artefatos] = process.argv.slice(2);
const pedir = webDriver(porta);
const esperar = (descricao, condicao, segundos = 20) => esperarAte(descricao, condicao, segundos);

// The notification service's calls so far.
const chamadas = () => linhasJson(registro);

const x = (...args) => execFileSync(args[0], args.slice(1), { encoding: 'utf8' }).trim();
const mapeada = (janela) => /Map State: IsViewable/.test(x('xwininfo', '-id', janela));
const ativa = () => x('xdotool', 'getactivewindow');
// The first visible window a search finds, asked again while it finds none or ends on an X error
// (a window vanishing mid-search), as windows.sh's find_window does.
const janelaVisivel = (descricao, ...busca) =>
  esperar(descricao, () => {
    try {
      return x('xdotool', 'search', '--onlyvisible', ...busca).split('\n')[0] || null;
    } catch {
      return null;
    }
  });

const sessao = await pedir('POST', '/session', {
  capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: launcher, args: ['--automation'] } } },
});
const id = sessao.sessionId;
let outra = null;
try {
  const executar = (script, args = []) => pedir('POST', `/session/${id}/execute/sync`, { script, args });
  const avisar = (motivo) =>
    pedir('POST', `/session/${id}/execute/async`, {
      script: 'const [motivo, feito] = arguments; window.morvala.invoke("avisar", { motivo }).then(feito, (e) => feito({ erro: e }));',
      args: [motivo],
    });
  // The page has started (it stops on its install error: no peer answers this launcher).
  await esperar('the page drawn', () => executar('return !document.getElementById("primario").hidden'));
  const janela = await janelaVisivel('the launcher window', '--name', '^Morvala$');
  // WM_HINTS carries the urgency hint; the window manager may show it as a state too.
  const dicas = () => x('xprop', '-id', janela, 'WM_HINTS', '_NET_WM_STATE');
  const urgente = () => /urgen/i.test(x('xprop', '-id', janela, 'WM_HINTS'));
  const focar = async (qual) => {
    x('xdotool', 'windowactivate', '--sync', qual);
    await esperar(`window ${qual} active`, () => ativa() === qual);
  };
  const notificacoes = () => chamadas().filter((c) => c.chamada === 'Notify');
  const fechadas = () => chamadas().filter((c) => c.chamada === 'CloseNotification');

  // Focused: nothing.
  await focar(janela);
  assert.equal(await avisar('vez'), false, 'focused window');
  assert.equal(urgente(), false, dicas());
  assert.deepEqual(notificacoes(), []);
  console.log('ok: focused, nothing');

  // Behind another window: the urgency hint and the notification.
  outra = execFileSync('sh', ['-c', 'xmessage -name outra-janela "outra janela" >/dev/null 2>&1 & echo $!'], { encoding: 'utf8' }).trim();
  const segunda = await janelaVisivel('the other window', '--classname', 'outra-janela');
  await focar(segunda);
  assert.equal(await avisar('vez'), true, 'window behind another');
  await esperar('the notification', () => notificacoes().length === 1);
  const [primeira] = notificacoes();
  assert.equal(primeira.titulo, 'Morvala');
  assert.equal(primeira.texto, 'Sua vez chegou! O jogo está abrindo.');
  assert.equal(primeira.urgencia, 1, 'high priority is the normal urgency of the service');
  await esperar(`urgency hint on ${janela}: ${dicas()}`, urgente, 5);
  execFileSync('import', ['-window', 'root', join(artefatos, 'aviso-atras.png')]);
  console.log('ok: behind another window, urgency hint and notification', JSON.stringify(primeira));

  // The player comes back: the hint goes, and so does the notification.
  await focar(janela);
  await esperar(`urgency hint cleared: ${dicas()}`, () => !urgente(), 5);
  await esperar('the notification withdrawn', () => fechadas().some((c) => c.id === primeira.id), 5);
  console.log('ok: focused again, hint cleared and notification withdrawn');

  // Minimised: called back again.
  x('xdotool', 'windowminimize', '--sync', janela);
  await esperar('minimised', () => !mapeada(janela));
  assert.equal(await avisar('sessao'), true, 'minimised window');
  await esperar('the second notification', () => notificacoes().length === 2);
  assert.equal(notificacoes()[1].texto, 'A sua sessão no launcher acabou. Abra o launcher para entrar de novo.');
  await esperar(`urgency hint while minimised: ${dicas()}`, urgente, 5);
  await focar(janela);
  await esperar('urgency hint cleared after the minimised window came back', () => !urgente(), 5);
  console.log('ok: minimised, called back; restored, cleared');

  // A reason the launcher does not know is refused, and nothing is shown.
  const recusa = await avisar('<b>qualquer texto</b>');
  assert.equal(recusa?.erro?.codigo, 'launcher');
  assert.equal(notificacoes().length, 2);
  console.log('ok: an unknown reason is refused');
} finally {
  if (outra) execFileSync('sh', ['-c', `kill ${outra} 2>/dev/null || true`]);
  await pedir('DELETE', `/session/${id}`).catch(() => {});
}
