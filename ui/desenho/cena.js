// The background scene's motion and the spinner's turn, moved by the page a few times a second
// instead of by CSS animations. While a CSS animation runs the engine renders at every display
// frame, and where it draws in software (no GPU) the swell, the sparks and the spinner cost most
// of a core. Here one timer moves the sparks and the spinner every QUADRO_MS; the photograph,
// whose redrawing is a whole window's, is redrawn only when its scale has moved by PASSO_DA_FOTO
// (under a pixel at the window's edges, about once a second).
//
// The scene keeps its own time, which stands still while the page is hidden or the window has
// not the focus, so nothing jumps when it comes back. Left alone for REPOUSO_MS (no pointer, key
// or focus), the scene rests: each spark ends the rise it is in and starts no other, and the
// photograph holds its scale; a shown spinner goes on turning. Painted in software the sparks
// cost about a tenth of a core, which a player who left the launcher open in the queue would pay
// for nothing. The next touch wakes the scene: the photograph goes on from where it stood and
// each spark comes back at the start of its next rise, never in mid-air.
//
// When the system asks for reduced motion the photograph stays at rest and the sparks are hidden
// by the style sheet; the spinner still turns, at the slower pace the style sheet gives it
// (--giro). Whenever nothing is left to move, the timer stops.

const QUADRO_MS = 100;
const PASSO_DA_FOTO = 0.0015;
const REPOUSO_MS = 60000;

const ONDA_MS = 60000; // the photograph: 1 → 1.05 → 1
const ONDA = 0.05;
const SUBIDA_MS = 14000; // a spark's rise
const ATRASOS_MS = [0, 2600, 5300, 8100, 11400]; // the five sparks of a layer
const ATRASO_TARDE_MS = 7000; // the second layer, half a rise later
const BRILHO = 0.9;

const movimentoReduzido = window.matchMedia('(prefers-reduced-motion: reduce)');

// Scale of the photograph at scene time t: a slow breath, easing in and out at both ends.
export function escalaDaFoto(t) {
  return 1 + (ONDA / 2) * (1 - Math.cos((2 * Math.PI * t) / ONDA_MS));
}

// A spark at `fracao` (0 to 1) of its rise in a window `altura` px high: drifting 40px left
// while it rises 62% of the height, fading in over the first 18%, at full glow until 65%, fading
// out by the top. Whole pixels: a spark that moves straight up leaves one rectangle to redraw,
// and the engine redraws a few small rectangles one by one but more than ten as their bounds.
export function faiscaEm(fracao, altura) {
  let opacidade = BRILHO;
  if (fracao < 0.18) opacidade = (BRILHO * fracao) / 0.18;
  else if (fracao > 0.65) opacidade = (BRILHO * (1 - fracao)) / 0.35;
  return {
    transform: `translate(${Math.round(-40 * fracao)}px, ${Math.round(-0.62 * altura * fracao)}px)`,
    opacity: opacidade.toFixed(2),
  };
}

function segundos(valor, padrao) {
  const n = Number.parseFloat(valor);
  return Number.isFinite(n) && n > 0 ? n * 1000 : padrao;
}

export function animarCena() {
  const foto = document.querySelector('.cena__foto');
  const camadas = [...document.querySelectorAll('.cena__faiscas')];
  const faiscas = camadas.flatMap((camada, i) =>
    [...camada.querySelectorAll('.faisca')].map((elemento, j) => ({
      elemento,
      atraso: (ATRASOS_MS[j] ?? 0) + i * ATRASO_TARDE_MS,
      subida: 0, // the rise it is in, counted from the scene's start
      acesa: true, // whether that rise is shown: one that began while the scene rested is not
    })),
  );
  const girando = document.getElementById('girando');

  let tempo = 0; // scene time, in ms
  let tempoDaFoto = 0; // scene time while awake: the photograph holds while the scene rests
  let desde = null; // performance.now() when the scene last resumed; null while it stands
  let timer = null;
  let escala = null; // the photograph's scale as last drawn
  let ultimoToque = performance.now();
  let repousando = false;

  function desenharFaisca(faisca) {
    const posicao = (tempo + faisca.atraso) / SUBIDA_MS;
    const subida = Math.floor(posicao);
    if (subida !== faisca.subida) {
      faisca.subida = subida;
      faisca.acesa = !repousando;
      if (!faisca.acesa) faisca.elemento.style.opacity = '0';
    }
    if (!faisca.acesa) return;
    const { transform, opacity } = faiscaEm(posicao - subida, innerHeight);
    faisca.elemento.style.transform = transform;
    faisca.elemento.style.opacity = opacity;
  }

  function desenhar() {
    const reduzido = movimentoReduzido.matches;
    const alvo = reduzido ? 1 : escalaDaFoto(tempoDaFoto);
    if (escala === null || Math.abs(alvo - escala) >= PASSO_DA_FOTO || (reduzido && alvo !== escala)) {
      escala = alvo;
      foto.style.transform = `scale(${escala.toFixed(4)})`;
    }
    if (!reduzido) faiscas.forEach(desenharFaisca);
    if (!girando.hidden) {
      const giro = segundos(getComputedStyle(document.documentElement).getPropertyValue('--giro'), 900);
      girando.style.transform = `rotate(${(((tempo % giro) / giro) * 360).toFixed(1)}deg)`;
    }
  }

  const algoSeMove = () =>
    !girando.hidden ||
    (!movimentoReduzido.matches && (!repousando || faiscas.some((f) => f.acesa)));

  // Moves the scene's clocks up to now; the photograph's only while the scene is awake.
  function avancar() {
    const agora = performance.now();
    tempo += agora - desde;
    if (!repousando) tempoDaFoto += agora - desde;
    desde = agora;
    return agora;
  }

  function passo() {
    repousando = avancar() - ultimoToque >= REPOUSO_MS;
    desenhar();
    if (algoSeMove()) timer = setTimeout(passo, QUADRO_MS);
    else desde = null;
  }

  function continuar() {
    if (desde !== null || document.hidden || !document.hasFocus() || !algoSeMove()) return;
    desde = performance.now();
    timer = setTimeout(passo, QUADRO_MS);
  }

  function parar() {
    if (desde === null) return;
    clearTimeout(timer);
    avancar();
    desde = null;
  }

  function tocar() {
    ultimoToque = performance.now();
    if (!repousando) return;
    repousando = false;
    conferir();
  }

  function conferir() {
    if (document.hidden || !document.hasFocus() || !algoSeMove()) parar();
    else continuar();
  }

  document.addEventListener('visibilitychange', conferir);
  window.addEventListener('focus', () => {
    tocar();
    conferir();
  });
  for (const evento of ['pointermove', 'pointerdown', 'keydown', 'wheel']) {
    window.addEventListener(evento, tocar, { capture: true, passive: true });
  }
  window.addEventListener('blur', conferir);
  movimentoReduzido.addEventListener('change', () => {
    desenhar(); // the photograph comes to rest at once
    conferir();
  });
  new MutationObserver(conferir).observe(girando, { attributes: true, attributeFilter: ['hidden'] });
  desenhar();
  continuar();
}
