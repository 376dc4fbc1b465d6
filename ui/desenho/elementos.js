// The page's fixed elements, looked up once. Only the drawing modules use them.

const $ = (id) => document.getElementById(id);

export const el = {
  topo: document.querySelector('.topo'),
  abaInicio: $('aba-inicio'),
  abaNoticias: $('aba-noticias'),
  noticiasTotal: $('noticias-total'),
  servidores: $('servidores'),
  status: $('status'),
  statusTexto: $('status-texto'),
  discord: $('discord'),
  ajustes: $('ajustes'),
  ajustesMenu: $('ajustes-menu'),
  menuCrash: $('menu-crash'),
  menuDiagnostico: $('menu-diagnostico'),
  relatoAviso: $('relato-aviso'),
  painelInicio: $('painel-inicio'),
  painelNoticias: $('painel-noticias'),
  destaqueRotulo: $('destaque-rotulo'),
  destaqueTitulo: $('destaque-titulo'),
  destaqueTexto: $('destaque-texto'),
  destaqueLink: $('destaque-link'),
  noticias: $('noticias'),
  noticiasVazio: $('noticias-vazio'),
  conta: $('conta'),
  contaNome: $('conta-nome'),
  trocar: $('trocar'),
  versao: $('versao'),
  mensagem: $('mensagem'),
  anuncio: $('anuncio'),
  anuncioErro: $('anuncio-erro'),
  girando: $('girando'),
  progresso: $('progresso'),
  progressoBarra: $('progresso-barra'),
  primario: $('primario'),
  secundario: $('secundario'),
  janelaCrash: $('janela-crash'),
  crashX: $('crash-x'),
  crashTexto: $('crash-texto'),
  crashLista: $('crash-lista'),
  crashItens: $('crash-itens'),
  crashCampo: $('crash-campo'),
  crashNota: $('crash-nota'),
  crashProgresso: $('crash-progresso'),
  crashBarra: $('crash-barra'),
  crashMsg: $('crash-msg'),
  crashFechar: $('crash-fechar'),
  crashEnviar: $('crash-enviar'),
};

// Fills a progress bar to `p` percent (fill width and the bar's current value).
export function desenharBarra(trilho, barra, p) {
  barra.style.width = `${p}%`;
  trilho.setAttribute('aria-valuenow', String(p));
}
