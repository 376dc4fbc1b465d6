// Pure helpers for the values the native side sends: checks, numbers and dates written the
// Brazilian way, and the text of a failed command.

const MIB = 1048576;

export function textoCheio(valor) {
  return typeof valor === 'string' && valor !== '';
}

// A failed command's message, or the failure's text form when it carries none.
export function explicar(erro) {
  if (erro && typeof erro.mensagem === 'string' && erro.mensagem) return erro.mensagem;
  return String(erro);
}

// A 401 means the player's sign-in has ended.
export function sessaoAcabou(erro) {
  return erro?.status === 401;
}

// A progress event's bytes done and to do (0 when not numbers), and the fraction done (0 without
// a total).
export function lerProgresso(evento) {
  const feito = Number(evento?.feito) || 0;
  const total = Number(evento?.total) || 0;
  return { feito, total, fracao: total > 0 ? feito / total : 0 };
}

// A fraction from 0 to 1 as a whole percentage clamped to 0..100 (0 when not a number).
export function percentual(fracao) {
  const p = Math.round(Number(fracao) * 100);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

// Megabytes (MiB) with one decimal and a decimal comma, as "1,2".
export function mbDecimal(bytes) {
  return (Number(bytes) / MIB).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

// Megabytes (MiB) rounded to a whole number.
export function mbInteiro(bytes) {
  return Math.round(bytes / MIB);
}

// "2025-03-05" as "5 de mar de 2025"; empty when the text is not a date.
export function dataCurta(data) {
  const quando = new Date(`${data}T12:00:00`);
  if (typeof data !== 'string' || Number.isNaN(quando.getTime())) return '';
  return quando.toLocaleDateString('pt-BR', { day: 'numeric', month: 'short', year: 'numeric' }).replaceAll('.', '');
}

// A crash's local date as "5 de mar, 14:03", or its id when the time is unknown.
export function nomeDoCrash(crash) {
  const quando = Number(crash?.quando);
  if (!quando) return String(crash?.id);
  return new Date(quando)
    .toLocaleString('pt-BR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' })
    .replaceAll('.', '');
}
