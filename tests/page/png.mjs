// Reads the PNG files Chromium's screenshots are: 8 bits per channel, RGB or RGBA, not
// interlaced. Enough to look at the pixels behind the page's text.

import { inflateSync } from 'node:zlib';

const ASSINATURA = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Returns { largura, altura, rgba } with 4 bytes per pixel, row after row.
export function lerPng(arquivo) {
  if (!arquivo.subarray(0, 8).equals(ASSINATURA)) throw new Error('não é um PNG');
  let largura = 0;
  let altura = 0;
  let canais = 0;
  const partes = [];
  for (let pos = 8; pos < arquivo.length; ) {
    const tamanho = arquivo.readUInt32BE(pos);
    const tipo = arquivo.toString('latin1', pos + 4, pos + 8);
    const dados = arquivo.subarray(pos + 8, pos + 8 + tamanho);
    if (tipo === 'IHDR') {
      largura = dados.readUInt32BE(0);
      altura = dados.readUInt32BE(4);
      const [bits, cor, , , entrelacado] = dados.subarray(8, 13);
      canais = { 2: 3, 6: 4 }[cor];
      if (bits !== 8 || !canais || entrelacado !== 0) throw new Error(`PNG não suportado: ${bits} bits, cor ${cor}`);
    } else if (tipo === 'IDAT') {
      partes.push(dados);
    } else if (tipo === 'IEND') {
      break;
    }
    pos += 12 + tamanho;
  }

  const cru = inflateSync(Buffer.concat(partes));
  const linha = largura * canais;
  const atual = Buffer.alloc(linha);
  let anterior = Buffer.alloc(linha);
  const rgba = Buffer.alloc(largura * altura * 4);
  for (let y = 0; y < altura; y++) {
    const inicio = y * (linha + 1);
    const filtro = cru[inicio];
    for (let x = 0; x < linha; x++) {
      const bruto = cru[inicio + 1 + x];
      const a = x >= canais ? atual[x - canais] : 0;
      const b = anterior[x];
      const c = x >= canais ? anterior[x - canais] : 0;
      const previsto = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filtro];
      if (previsto === undefined) throw new Error(`filtro PNG desconhecido: ${filtro}`);
      atual[x] = (bruto + previsto) & 0xff;
    }
    for (let x = 0; x < largura; x++) {
      const de = x * canais;
      const para = (y * largura + x) * 4;
      rgba[para] = atual[de];
      rgba[para + 1] = atual[de + 1];
      rgba[para + 2] = atual[de + 2];
      rgba[para + 3] = canais === 4 ? atual[de + 3] : 255;
    }
    anterior = Buffer.from(atual);
  }
  return { largura, altura, rgba };
}
