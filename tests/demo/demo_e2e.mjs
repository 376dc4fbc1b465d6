// The whole road in the real window, driven through WebKitGTK's WebDriver against the demo site.
// Each step clicks the page's own buttons by id, leaves a screenshot in the artifacts folder and
// checks what the demo site received (its --registro file), not only what the window shows.
//
//   node demo_e2e.mjs <webdriver port> <launcher wrapper> <artifacts> <site record> <data folder>
//
// The wrapper runs the demo launcher and writes its exit code to <data>/saida-<run>.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esperar, linhasJson, pausa, webDriver } from '../window/webdriver.mjs';

const [porta, wrapper, artefatos, registroSite, dados] = process.argv.slice(2);
const pedir = webDriver(porta);
// The demo site's port, as demo_test.sh handed it to the launcher ("site=N,jogo=N").
const portaSite = /(?:^|,)site=(\d+)/.exec(process.env.MORVALA_PEER_PORTS ?? '')?.[1];
assert.ok(portaSite, 'MORVALA_PEER_PORTS names the site');
// Where the demo's browser window notes each address it loads (MORVALA_DEMO_CONFIRMAR's registro).
const navegador = /registro:(.*)$/.exec(process.env.MORVALA_DEMO_CONFIRMAR ?? '')?.[1] ?? '';
mkdirSync(artefatos, { recursive: true });

// What the demo site received so far: one object per line.
const recebeu = (filtro) => linhasJson(registroSite).filter(filtro);
const pedido = (metodo, caminho) => (e) => e.metodo === metodo && e.caminho === caminho;
const evento = (nome) => (e) => e.evento === nome;

class Sessao {
  static async abrir(rodada) {
    const value = await pedir('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', `--rodada=${rodada}`] },
        },
      },
    });
    const s = new Sessao();
    s.id = value.sessionId;
    s.passo = 0;
    s.rodada = rodada;
    return s;
  }
  // Runs `script` in the page; answers what it returns.
  executar(script) {
    return pedir('POST', `/session/${this.id}/execute/sync`, { script, args: [] });
  }
  // The page's state as the tests read it: message, buttons, progress.
  async tela() {
    return this.executar(`const el = (id) => document.getElementById(id);
        const botao = (id) => (el(id) && !el(id).hidden ? el(id).textContent.trim() : null);
        return {
          mensagem: el('mensagem')?.textContent.trim() ?? '',
          primario: botao('primario'),
          secundario: botao('secundario'),
          progresso: el('progresso') && !el('progresso').hidden
            ? Number(el('progresso').getAttribute('aria-valuenow')) : null,
        };`).then((v) => {
      if (process.env.DEMO_DEBUG) console.error(new Date().toISOString(), JSON.stringify(v));
      return v;
    }).catch((e) => {
      if (process.env.DEMO_DEBUG) console.error(String(e));
      return null;
    });
  }
  async elemento(id) {
    const e = await pedir('POST', `/session/${this.id}/element`, { using: 'css selector', value: `#${id}` });
    return Object.values(e)[0];
  }
  async clicar(id) {
    await pedir('POST', `/session/${this.id}/element/${await this.elemento(id)}/click`, {});
  }
  arquivo(nome) {
    this.passo += 1;
    return join(artefatos, `rodada${this.rodada}-${String(this.passo).padStart(2, '0')}-${nome}.png`);
  }
  async foto(nome) {
    const arquivo = this.arquivo(nome);
    try {
      const png = await pedir('GET', `/session/${this.id}/screenshot`);
      writeFileSync(arquivo, Buffer.from(png, 'base64'));
    } catch {
      telaInteira(arquivo);  // the view is gone
    }
  }
  // The whole screen: a hidden view has no picture to give (the driver waits for one).
  fotoDaTela(nome) {
    telaInteira(this.arquivo(nome));
  }
  // Ends the session, and with it the launcher when it still runs, so the next run starts alone.
  async fechar() {
    await pedir('DELETE', `/session/${this.id}`).catch(() => {});
    const saida = join(dados, `saida-${this.rodada}`);
    const fim = await esperar('o fim do launcher', async () => existsSync(saida), 10).catch(() => false);
    if (!fim) {
      try {
        process.kill(Number(readFileSync(join(dados, `pid-${this.rodada}`), 'utf8')));
      } catch {}
      await esperar('o fim do launcher', async () => existsSync(saida), 10).catch(() => {});
    }
    if (process.env.DEMO_DEBUG) console.error(new Date().toISOString(), `rodada ${this.rodada} fechada`);
  }
}

function telaInteira(arquivo) {
  try {
    execFileSync('import', ['-window', 'root', arquivo]);
  } catch {}
}

// Whether the launcher's window is on screen; null when xdotool ended on an X error (a window
// that went away while it read it), so the caller asks again instead of taking it as "hidden".
const janelaVisivel = () => {
  const busca = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Morvala$'], { encoding: 'utf8', timeout: 5000 });
  if (/X Error|BadWindow|BadDrawable|BadMatch/.test(busca.stderr ?? '') || busca.error) return null;
  return busca.stdout.trim() !== '';
};

// Each run is bounded as a whole too (the steps' own limits add up to less).
const limite = { timeout: 150_000 };
// The first run also checks and repairs the client, which may wait for other tests' loaders.
const limiteDaPrimeira = { timeout: 200_000 };

test('first run: update check, client install, its damaged files checked and repaired, sign-in, queue, slot, game, hidden, connected, exit 0', limiteDaPrimeira, async () => {
  const s = await Sessao.abrir(1);
  try {
    // First start: the update check, then the client is missing and installs with progress.
    // Every drawing of the progress bar is noted in the page, so no step is missed between polls.
    await s.executar(`window.__barras = [];
        const barra = document.getElementById('progresso');
        new MutationObserver(() => {
          if (!barra.hidden) window.__barras.push({
            valor: Number(barra.getAttribute('aria-valuenow')),
            mensagem: document.getElementById('mensagem').textContent });
        }).observe(barra, { attributes: true });`);
    await esperar('o download', async () => recebeu(evento('download-cliente')).length > 0);
    await esperar('a barra andando', async () => {
      const p = (await s.tela())?.progresso;
      return p > 0 && p < 100;
    });
    await s.foto('instalando');
    assert.ok(recebeu(pedido('GET', '/launcher/latest.json')).length >= 1, 'update check reached the site');

    // Signed out: the sign-in prompt.
    await esperar('o botão Entrar com Discord', async () => (await s.tela())?.primario === 'Entrar com Discord');
    await s.foto('entrar');
    const barras = await s.executar('return window.__barras');
    assert.ok(
      barras.some((b) => b.valor > 0 && b.valor < 100 && /Baixando/.test(b.mensagem)),
      `the download's progress was drawn: ${JSON.stringify(barras)}`,
    );
    assert.ok(existsSync(join(dados, 'local', 'Morvala', 'client', 'ArcaneMPLauncher.exe')), 'client installed');

    // (The check is refused while the game runs, so it comes before the game.)
    // The demo site damaged the client once it was installed: the check finds the two files and
    // the repair fetches only their entries out of the zip.
    await esperar('o site danificar o cliente', async () => recebeu(evento('cliente-danificado')).length === 1);
    const antes = recebeu(evento('download-cliente')).length;
    const verificar = () =>
      s.executar(`const e = (id) => document.getElementById(id);
          return { texto: e('verificar-texto').textContent, acao: e('verificar-acao').hidden ? null : e('verificar-acao').textContent,
                   problemas: [...e('verificar-problemas').children].map((li) => li.textContent) };`);
    await s.clicar('ajustes');
    await s.clicar('menu-verificar');
    // The dialog once `pronto` holds for it. The check and the repair are refused while a program
    // named like the loader runs: on a busy machine other tests start theirs now and then, so the
    // refused step is asked again until it runs.
    let visto = null;
    const noDialogo = (descricao, pronto) =>
      esperar(descricao, async () => {
        visto = await verificar();
        if (/O jogo está aberto/.test(visto.texto)) {
          await pausa(1000);
          await s.clicar('verificar-acao');
          return null;
        }
        return pronto(visto) ? visto : null;
      }, 60).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(visto)}`));
    const achado = await noDialogo('a verificação', (v) => /com problema/.test(v.texto));
    await s.foto('verificacao-problemas');
    assert.match(achado.texto, /^2 arquivos com problema\. O reparo baixa 6,\d MB\.$/);
    assert.deepEqual(achado.problemas, ['ArcaneMPClient.dll · faltando', 'dados-da-demo.pak · alterado']);
    await s.clicar('verificar-acao');
    await noDialogo('o reparo', (v) => v.texto === 'Reparo concluído.');
    await s.foto('reparo-concluido');
    const pedidos = recebeu(evento('download-cliente')).slice(antes);
    assert.ok(pedidos.length >= 1 && pedidos.length <= 2, `one range per damaged entry at most: ${JSON.stringify(pedidos)}`);
    let bytes = 0;
    for (const p of pedidos) {
      const m = p.range.match(/^bytes=(\d+)-(\d+)$/);
      assert.ok(m, `a closed range: ${p.range}`);
      bytes += Number(m[2]) - Number(m[1]) + 1;
    }
    const zip = Number(readFileSync(join(dados, 'tamanho-do-zip'), 'utf8'));
    assert.ok(bytes < zip, `the repair fetched ${bytes} bytes of a ${zip}-byte zip`);
    assert.ok(existsSync(join(dados, 'local', 'Morvala', 'client', 'ArcaneMPClient.dll')), 'the library is back');
    await s.clicar('verificar-fechar');

    // Sign in: the demo's confirmation window presses "Confirmar" on the site's page.
    await s.clicar('primario');
    await esperar('o botão Entrar na fila', async () => (await s.tela())?.primario === 'Entrar na fila');
    await s.foto('conectado-ao-site');
    for (const nome of ['login-pagina', 'login-confirmado', 'login-chave-entregue']) {
      assert.equal(recebeu(evento(nome)).length, 1, nome);
    }
    assert.ok(recebeu(pedido('GET', '/api/launcher/eu')).length >= 1, 'situacao read');

    // Join the queue and watch the position fall live.
    await s.clicar('primario');
    const posicoes = new Set();
    await esperar('a vaga (o jogo abrindo)', async () => {
      const t = await s.tela();
      const m = t?.mensagem.match(/posição (\d+)/);
      if (m && !posicoes.has(m[1])) {
        posicoes.add(m[1]);
        await s.foto(`fila-posicao-${m[1]}`);
      }
      return t && /abrindo|Abrindo/.test(t.mensagem) ? t : null;
    });
    await s.foto('jogo-abrindo');
    assert.ok(posicoes.size >= 2, `the position changed on screen: ${[...posicoes]}`);
    assert.equal(recebeu(pedido('POST', '/api/fila/entrar')).length, 1);
    assert.ok(recebeu((e) => e.evento === 'ao-vivo-conectou' && e.aceito).length >= 1, 'live channel');
    const empurrados = recebeu((e) => e.evento === 'fila' && e.ao_vivo > 0);
    assert.ok(empurrados.some((e) => e.estado.estado === 'aguardando'), 'a position pushed live');
    assert.ok(empurrados.some((e) => e.estado.estado === 'reservada'), 'the slot pushed live');

    // The demo loader entered the game server with the ticket.
    await esperar('o loader entrar no servidor', async () => recebeu(evento('jogo-entrou')).length > 0);
    assert.equal(recebeu(evento('jogo-entrou'))[0].ingresso_valido, true, 'the loader carried the ticket');

    // Three seconds after the start the window hides, and the launcher stays (it has not ended).
    await esperar('a janela se esconder', async () => janelaVisivel() === false, 15);
    assert.ok(!existsSync(join(dados, 'saida-1')), 'hidden, not ended');
    s.fotoDaTela('janela-escondida');

    // The site sees the player connected; the watcher reads it and the launcher ends with 0.
    await esperar('o estado conectado no site', async () =>
      recebeu((e) => e.evento === 'fila' && e.estado.estado === 'conectado').length > 0);
    const saida = join(dados, 'saida-1');
    await esperar('o launcher terminar', async () => existsSync(saida), 45);
    assert.equal(readFileSync(saida, 'utf8').trim(), '0', 'exit code');
    assert.ok(recebeu(pedido('GET', '/api/fila')).length >= 1, 'the watcher asked the site');
  } finally {
    await s.fechar();
  }
});

test('second run: a crash report sent from the dialog and received, and the news tab', limite, async () => {
  const s = await Sessao.abrir(2);
  try {
    // Signed in already; the player is in the castle.
    await esperar('a situação', async () => /castelo/.test((await s.tela())?.mensagem ?? ''));
    await s.foto('no-castelo');

    await s.clicar('ajustes');
    await s.clicar('menu-crash');
    const enviar = async () =>
      s.executar(`const b = document.getElementById('crash-enviar'); return !!b && !b.hidden;`);
    await esperar('a lista de crashes', enviar);
    await s.foto('crash-dialogo');
    await s.clicar('crash-enviar');
    await esperar('o crash chegar ao site', async () => recebeu(evento('crash-recebido')).length > 0);
    const relato = recebeu(evento('crash-recebido'))[0].relato;
    assert.equal(relato.crash, 'UECC-Windows-DEMO0001');
    assert.equal(relato.servidor, 'principal');
    assert.ok(relato.bytes > 0);
    await esperar('a mensagem de envio', async () =>
      s.executar(`return document.getElementById('crash-msg').textContent.includes('Obrigado')`));
    await s.foto('crash-enviado');
    await s.clicar('crash-fechar');

    await s.clicar('aba-noticias');
    const noticias = await esperar('as notícias', async () => {
      const n = await s.executar(`return document.querySelectorAll('#noticias li').length`);
      return n >= 3 ? n : null;
    });
    await s.foto('noticias');
    assert.equal(noticias, 3);
    assert.ok(recebeu(pedido('GET', '/v0/noticias.json')).length >= 1, 'news asked of the site');
    assert.ok(recebeu(pedido('GET', '/api/v1/servers')).length >= 1, 'status asked of the masterlist');
    // An item opens its page on the site in the demo's browser window.
    await s.executar(`document.querySelectorAll('#noticias li button')[1].click()`);
    await esperar('a página da notícia', async () => recebeu(pedido('GET', '/noticias/baile-de-inverno')).length === 1, 15);
    await esperar('o navegador mostrar a notícia', async () =>
      existsSync(navegador) && readFileSync(navegador, 'utf8').includes(`127.0.0.1:${portaSite}/noticias/baile-de-inverno`), 15);

    // The diagnostic for staff: copied to the system clipboard through the window.
    await s.clicar('ajustes');
    await s.clicar('menu-diagnostico');
    await esperar('o diagnóstico copiado', async () =>
      s.executar(`return document.getElementById('relato-aviso').textContent === 'Diagnóstico copiado. Cole na conversa com a staff.'`));
    await s.foto('diagnostico-copiado');
    const copiado = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });
    writeFileSync(join(artefatos, 'diagnostico.txt'), copiado);
    assert.match(copiado, /^Morvala Launcher \d+\.\d+\.\d+\n/);
    assert.match(copiado, /\nMultiplayer: instalado em /);
    assert.match(copiado, / comando enviar_crash ms=\d+ ok\n/);
    assert.ok(copiado.includes(` pedido GET 127.0.0.1:${portaSite}/v0/noticias.json status=200 `), copiado);

    // The player closes the launcher from the page (the window may go before the click answers).
    await s.clicar('secundario').catch(() => {});
    const saida = join(dados, 'saida-2');
    await esperar('o launcher terminar', async () => existsSync(saida), 20);
    assert.equal(readFileSync(saida, 'utf8').trim(), '0', 'exit code');
  } finally {
    await s.fechar();
  }
});
