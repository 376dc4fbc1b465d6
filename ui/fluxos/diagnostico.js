// "Copiar diagnóstico": the launcher's own report for staff (version, system, data folder, the
// last lines of its log) put on the clipboard, ready to paste in the conversation.

import { anunciar, anunciarErro } from '../desenho/anuncio.js';
import { avisarNoRelato, fecharMenuNoBotao } from '../desenho/menu.js';
import { explicar } from '../formato.js';
import { chamar, copiar } from '../ponte.js';
import * as T from '../textos.js';

export async function copiarDiagnostico() {
  fecharMenuNoBotao();
  avisarNoRelato(T.COPIANDO_DIAGNOSTICO);
  try {
    await copiar(await chamar('diagnostico'));
    avisarNoRelato(T.DIAGNOSTICO_COPIADO);
    anunciar(T.DIAGNOSTICO_COPIADO);
  } catch (erro) {
    const texto = T.diagnosticoNaoCopiado(explicar(erro));
    avisarNoRelato(texto, 10000);
    anunciarErro(texto);
  }
}
