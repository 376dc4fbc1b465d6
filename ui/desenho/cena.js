// The background scene's motion and the spinner's turn, moved by the page a few times a second
// instead of by CSS animations. While a CSS animation runs the engine renders at every display
// frame, and where it draws in software (no GPU) the swell, the sparks and the spinner cost most
// of a core. Here one timer moves the sparks and the spinner every QUADRO_MS; the photograph,
// whose redrawing is a whole window's, is redrawn only when its scale has moved by PASSO_DA_FOTO
// (under a pixel at the window's edges, about once a second).
//
// The scene keeps its own time, which stands still while the page is hidden or the window has
// not the focus, so nothing jumps when it comes back. When the system asks for reduced motion the
// photograph stays at rest and the sparks are hidden by the style sheet; the spinner still turns,
// at the slower pace the style sheet gives it (--giro), and while it is hidden too the timer
// stops: nothing is left to move.

const QUADRO_MS = 100;
const PASSO_DA_FOTO = 0.0015;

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
    })),
  );
  const girando = document.getElementById('girando');

  let tempo = 0; // scene time, in ms
  let desde = null; // performance.now() when the scene last resumed; null while it stands
  let timer = null;
  let escala = null; // the photograph's scale as last drawn

  function desenhar() {
    const reduzido = movimentoReduzido.matches;
    const alvo = reduzido ? 1 : escalaDaFoto(tempo);
    if (escala === null || Math.abs(alvo - escala) >= PASSO_DA_FOTO || (reduzido && alvo !== escala)) {
      escala = alvo;
      foto.style.transform = `scale(${escala.toFixed(4)})`;
    }
    if (!reduzido) {
      for (const { elemento, atraso } of faiscas) {
        const { transform, opacity } = faiscaEm(((tempo + atraso) % SUBIDA_MS) / SUBIDA_MS, innerHeight);
        elemento.style.transform = transform;
        elemento.style.opacity = opacity;
      }
    }
    if (!girando.hidden) {
      const giro = segundos(getComputedStyle(document.documentElement).getPropertyValue('--giro'), 900);
      girando.style.transform = `rotate(${(((tempo % giro) / giro) * 360).toFixed(1)}deg)`;
    }
  }

  const algoSeMove = () => !movimentoReduzido.matches || !girando.hidden;

  function passo() {
    const agora = performance.now();
    tempo += agora - desde;
    desde = agora;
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
    tempo += performance.now() - desde;
    desde = null;
  }

  function conferir() {
    if (document.hidden || !document.hasFocus() || !algoSeMove()) parar();
    else continuar();
  }

  document.addEventListener('visibilitychange', conferir);
  window.addEventListener('focus', conferir);
  window.addEventListener('blur', conferir);
  movimentoReduzido.addEventListener('change', () => {
    desenhar(); // the photograph comes to rest at once
    conferir();
  });
  new MutationObserver(conferir).observe(girando, { attributes: true, attributeFilter: ['hidden'] });
  desenhar();
  continuar();
}
