// Serves the ui/ folder on 127.0.0.1 the way the launcher's shell serves the embedded page:
// the same files, MIME types by extension and the page's Content-Security-Policy header, read
// from the shell's own policy file so the two can never drift apart.

import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const RAIZ = fileURLToPath(new URL('../../', import.meta.url));
export const PASTA_UI = join(RAIZ, 'ui');
export const POLITICA = readFileSync(join(RAIZ, 'src', 'shell', 'content_policy.txt'), 'utf8');

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
};

// Starts the server on a free port. Resolves to { origem, pedidos, fechar }; `pedidos` lists
// every path asked for, so a test can tell what the page loaded.
export async function servirUi() {
  const pedidos = [];
  const servidor = createServer(async (pedido, resposta) => {
    const caminho = decodeURIComponent(new URL(pedido.url, 'http://x').pathname);
    pedidos.push(caminho);
    const relativo = normalize(caminho === '/' ? '/index.html' : caminho).replace(/^[/\\]+/, '');
    const arquivo = join(PASTA_UI, relativo);
    const tipo = TIPOS[extname(arquivo)];
    if (!arquivo.startsWith(PASTA_UI + sep) || !tipo) {
      resposta.writeHead(404, { 'Content-Security-Policy': POLITICA }).end();
      return;
    }
    try {
      const corpo = await readFile(arquivo);
      resposta.writeHead(200, {
        'Content-Type': tipo,
        'Content-Security-Policy': POLITICA,
        'Cache-Control': 'no-store',
      });
      resposta.end(corpo);
    } catch {
      resposta.writeHead(404, { 'Content-Security-Policy': POLITICA }).end();
    }
  });
  await new Promise((pronto) => servidor.listen(0, '127.0.0.1', pronto));
  const { port } = servidor.address();
  return {
    origem: `http://127.0.0.1:${port}`,
    pedidos,
    fechar: () => new Promise((feito) => servidor.close(feito)),
  };
}
