#!/usr/bin/env node
// Writes ui/app.js, the one script the page loads: the page's modules (ui/pagina.js and all it
// imports) joined by esbuild into one strict-mode script. The engine then fetches one file and
// runs it the moment the parser reaches it, instead of walking the import graph file by file
// between its first drawings, which held the page's first command back by about 100 ms.
//
// Run after changing any module of the page (a page test fails while app.js differs from what
// this script makes):  node scripts/bundle-page.mjs
// esbuild comes from tests/page's npm environment (npm ci there).

import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const raiz = join(dirname(fileURLToPath(import.meta.url)), '..');

// The bundle's text (the page test compares app.js with it).
export async function juntarPagina() {
  const requerer = createRequire(join(raiz, 'tests', 'page', 'package.json'));
  const esbuild = requerer('esbuild');
  const resultado = await esbuild.build({
    entryPoints: [join(raiz, 'ui', 'pagina.js')],
    bundle: true,
    format: 'iife',
    charset: 'utf8',
    legalComments: 'none',
    write: false,
    logLevel: 'silent',
    absWorkingDir: raiz,
    banner: {
      js: '// Made by scripts/bundle-page.mjs from pagina.js and the modules it imports: edit those, then run the script.\n"use strict";',
    },
  });
  return resultado.outputFiles[0].text;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(join(raiz, 'ui', 'app.js'), await juntarPagina());
}
