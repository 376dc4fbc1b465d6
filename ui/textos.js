// Every text the player reads, in one place. Plain constants for fixed texts; small functions
// for texts with a value filled in (values arrive already written for the player).

// ---------------------------------------------------------------- buttons

export const FECHAR = 'Fechar';
export const CANCELAR = 'Cancelar';
export const CONTINUAR = 'Continuar';
export const TENTAR_DE_NOVO = 'Tentar de novo';
export const ATUALIZAR = 'Atualizar';
export const ENTRAR_COM_DISCORD = 'Entrar com Discord';
export const ABRIR_O_SITE = 'Abrir o site';
export const ENTRAR_NA_FILA = 'Entrar na fila';
export const SAIR_DA_FILA = 'Sair da fila';
export const ENTRAR_NO_CASTELO = 'Entrar no castelo';
export const VOLTAR_AO_CASTELO = 'Voltar ao castelo';
export const LIBERAR_A_VAGA = 'Liberar a vaga';

// ---------------------------------------------------------------- start-up, update and install

export const PROCURANDO_ATUALIZACAO = 'Procurando atualização…';
export const falhaAoIniciar = (explicacao) => `O launcher não conseguiu iniciar. ${explicacao}`;
export const linhaDaVersao = (nome, versao) => `${nome} · launcher ${versao}`;

export const atualizandoPara = (versao) => `Atualizando para a versão ${versao}…`;
export const atualizacaoFalhou = (explicacao) =>
  `A atualização não foi instalada; o launcher segue na versão atual. ${explicacao}`;
export const atualizando = (feito, total) => `Atualizando: ${feito} de ${total} MB.`;
export const PREPARANDO_A_POCAO = 'Preparando a poção…';

export const PREPARANDO_DOWNLOAD = 'Preparando o download do multiplayer…';
export const DOWNLOAD_PAUSADO = 'Download pausado. Ao continuar, ele retoma de onde parou.';
export const instalacaoParou = (explicacao) => `A instalação do multiplayer parou. ${explicacao}`;
export const baixando = (feito, total) => `Baixando o multiplayer do Hogwarts Legacy: ${feito} de ${total} MB.`;
export const CONFERINDO = 'Conferindo o arquivo baixado…';
// a download's wait before it tries again, counted down each second (0: the new attempt is on)
export const conexaoCaiu = (n) => (n > 0 ? `Conexão caiu. Tentando de novo em ${n} s…` : 'Conexão caiu. Tentando de novo…');
export const semConexao = (n) => (n > 0 ? `Não deu para conectar. Tentando de novo em ${n} s…` : 'Não deu para conectar. Tentando de novo…');
// a download's pace and time left, under its sentence: "2,3 MB/s · faltam 1 min 40 s"
export const mbPorSegundo = (mb) => `${mb} MB/s`;
export const kbPorSegundo = (kb) => `${kb} KB/s`;
export const duracao = ({ h, min, s }) =>
  h > 0 ? `${h} h${min ? ` ${min} min` : ''}` : min > 0 ? `${min} min${s ? ` ${s} s` : ''}` : `${s} s`;
export const falta = (tempo) => (/^1 [^ ]+$/.test(tempo) ? `falta ${tempo}` : `faltam ${tempo}`);
export const ritmoDoDownload = (velocidade, tempo) => (tempo ? `${velocidade} · ${falta(tempo)}` : velocidade);
export const instalando = (p) => `Instalando: ${p}%.`;

// ---------------------------------------------------------------- account

export const SESSAO_ACABOU = 'A sua sessão no launcher acabou.';
export const PEDIDO_DE_LOGIN = 'Entre com o Discord da sua matrícula para jogar.';
export const pedidoDeLogin = (motivo) => (motivo ? `${motivo} ${PEDIDO_DE_LOGIN}` : PEDIDO_DE_LOGIN);
export const NO_NAVEGADOR = 'Continue no navegador: entre com o Discord, se ele pedir, e clique em Confirmar.';
export const loginFalhou = (explicacao) => `O login não terminou. ${explicacao}`;
export const SAINDO_DA_CONTA = 'Saindo da conta…';
export const nomeNaTela = (nome) => `@${nome}`;

// ---------------------------------------------------------------- situation

export const CONSULTANDO = 'Consultando a sua matrícula…';
export const situacaoFalhou = (explicacao) => `A sua matrícula não carregou. ${explicacao}`;
export const CONTA_BLOQUEADA = 'Esta conta está bloqueada.';
export const NAO_PODE = 'Você ainda não pode entrar no castelo.';
// enrolment under review, by the site's `analise` word
export const ANALISE = Object.freeze({
  aguardando: 'A sua ficha está em análise pela staff. A fila abre quando ela for aprovada.',
  entrevista:
    'Ficha pré-aprovada: falta a entrevista. Veja no Discord qual é a sala de voz e entre quando puder.',
  reprovada: 'A sua ficha foi reprovada. Veja no site o parecer da staff e quando você pode tentar de novo.',
});
export const FICHA_COM_AJUSTE = 'A staff pediu um ajuste na sua ficha. Corrija no site e envie de novo.';
export const TERMINE_A_MATRICULA = 'Termine a sua matrícula no site. A fila abre quando a ficha for aprovada.';

// ---------------------------------------------------------------- servers

export const SERVIDOR_TESTE = 'Teste';
export const SERVIDOR_CASTELO = 'Castelo';
export const dicaDoServidor = (nome, host, porta) => `${nome} · ${host}:${porta}`;
export const LIBERANDO_A_VAGA = 'Liberando a vaga…';
export const FRASE_TESTE = ' de teste';
export const FRASE_PRINCIPAL = ' principal';
export const noServidor = (frase) => ` no servidor${frase}`;
export const DICA_TROCA = ' Para ir a outro servidor, escolha-o no topo (a vaga é liberada).';

// ---------------------------------------------------------------- queue and game

export const naFila = (posicao) =>
  `Você está na fila${posicao ? `: posição ${posicao}` : ''}. ` +
  'Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.';
export const NO_CASTELO =
  'Você já está no castelo com esta conta. Se o jogo fechou, espere alguns segundos e clique em Atualizar.';
export const previsao = (minutos) => (minutos < 1 ? 'Previsão: menos de 1 min' : `Previsão: cerca de ${minutos} min`);
export const REMOVIDO_DA_FILA = 'A staff tirou você da fila. Você pode entrar nela de novo.';
export const FORA_DA_FILA = 'Matrícula em dia. Entre na fila para jogar.';
export const vagaGuardada = (onde) => `A sua vaga no castelo${onde} está guardada por alguns minutos.`;
export const vagaSaiu = (onde) => `A sua vaga no castelo${onde} saiu!`;
export const ENTRANDO_NA_FILA = 'Entrando na fila…';
export const filaFalhou = (explicacao) => `Você não entrou na fila. ${explicacao}`;
export const SAINDO_DA_FILA = 'Saindo da fila…';
export const saidaFalhou = (explicacao) => `A saída da fila não foi confirmada. ${explicacao}`;

export const ABRINDO_RECONEXAO = 'A sua vaga foi guardada. Abrindo o jogo para você voltar ao castelo…';
export const ABRINDO_JOGO = 'A sua vaga no castelo saiu! Abrindo o jogo…';
export const JOGO_JA_ABERTO =
  'O jogo já está aberto e volta ao castelo sozinho. Se ele travou, feche o jogo e clique em Tentar de novo.';
export const jogoNaoAbriu = (explicacao) => `O jogo não abriu. ${explicacao}`;
export const JOGO_ABRINDO =
  'O jogo está abrindo. O multiplayer (ArcaneMP) prepara o Hogwarts Legacy e entra no castelo sozinho. O launcher fecha assim que o jogo abrir.';
export const JOGO_FECHOU_COM_VAGA =
  'O jogo fechou. A sua vaga fica guardada por alguns minutos, caso queira voltar ao castelo.';
export const JOGO_FECHOU_VAGA_LIBERADA =
  'O jogo fechou antes de entrar no castelo, então a sua vaga foi liberada. Entre na fila de novo quando quiser jogar.';
export const JOGO_FECHOU = 'O jogo fechou antes de entrar no castelo.';

// ---------------------------------------------------------------- news and status

export const CATEGORIA_PADRAO = 'Notícia';
export const metaDaNoticia = (data) => ` · ${data}`;
export const ultimaNoticia = (data) => `Última notícia · ${data}`;

export const STATUS_INDISPONIVEL = 'Status indisponível';
export const ONLINE = 'Online';
export const OFFLINE = 'Offline';
export const jogadores = (quantos, maximo) => `${quantos}/${maximo ?? '?'} jogadores`;
export const ping = (ms) => `${ms} ms`;
export const SEPARADOR = ' · ';
export const statusDeTeste = (texto) => `Teste · ${texto}`;

// ---------------------------------------------------------------- crash dialog

export const PROCURANDO_CRASHES = 'Procurando os crashes do jogo…';
export const crashesIlegiveis = (explicacao) => `Não deu para ler a pasta de crashes. ${explicacao}`;
export const SEM_CRASHES = 'Nenhum crash no computador. Quando o jogo fechar com erro, o relatório aparece aqui.';
export const MARQUE_CRASHES = 'Marque um ou mais crashes. O mais recente costuma ser o de agora.';
export const ENTRE_PARA_ENVIAR = 'Entre com o Discord no launcher para mandar o crash.';
export const ENVIADO = 'enviado';
export const erroDoCrash = (erro) => ` · ${erro}`;
export const enviar = (n) => (n > 1 ? `Enviar ${n} crashes` : 'Enviar');
export const juntando = (i, n) =>
  n > 1 ? `Crash ${i} de ${n}: juntando os arquivos…` : 'Juntando os arquivos do crash…';
export const enviados = (feitos, n) => (feitos > 0 ? `${feitos} de ${n} enviados. ` : '');
export const SESSAO_ACABOU_NO_ENVIO =
  'A sua sessão no launcher acabou: entre com o Discord de novo e tente outra vez.';
export const naoFoi = (nome, n) => (n > 1 ? `O de ${nome} não foi. ` : 'O crash não foi enviado. ');
export const CRASH_REPETIDO = 'Esse crash já tinha sido enviado. A staff já está com ele.';
export const CRASH_ENVIADO = 'Crash enviado. Obrigado! A staff vai dar uma olhada.';
export const loteEnviado = (n, repetidos) => {
  const ja = repetidos === 1 ? '1 já tinha ido' : `${repetidos} já tinham ido`;
  return `${n} crashes enviados${repetidos > 0 ? ` (${ja})` : ''}. Obrigado! A staff vai dar uma olhada.`;
};
export const qualCrash = (i, n) => (n > 1 ? `Crash ${i} de ${n}: ` : '');
export const esperandoConfirmacao = (qual) => `${qual}esperando o site confirmar…`;
export const enviando = (qual, feito, total) => `${qual || 'Enviando: '}${feito} de ${total} MB.`;

// ---------------------------------------------------------------- checking the client's files

export const VERIFICAR_ARQUIVOS = 'Verificar arquivos';
export const REPARAR = 'Reparar';
export const INSTALAR_DE_NOVO = 'Instalar de novo';
export const CONFERINDO_ARQUIVOS = 'Conferindo os arquivos do multiplayer…';
export const conferindoArquivos = (p) => `Conferindo os arquivos do multiplayer: ${p}%.`;
export const tudoCerto = (n) => `Tudo certo: ${n} arquivos conferidos.`;
export const comProblema = (n, mb) => `${n} arquivos com problema. O reparo baixa ${mb} MB.`;
export const MOTIVO = Object.freeze({
  faltando: 'faltando',
  tamanho: 'tamanho errado',
  diferente: 'alterado',
});
export const problemaDoArquivo = (caminho, motivo) => `${caminho} · ${motivo}`;
export const maisProblemas = (n) => `e mais ${n}`;
export const verificacaoFalhou = (explicacao) => `Não deu para conferir os arquivos. ${explicacao}`;
export const VERIFICACAO_CANCELADA = 'Verificação cancelada. Os arquivos ficaram como estavam.';
export const PREPARANDO_REPARO = 'Preparando o reparo…';
export const reparando = (feito, total) => `Reparando: ${feito} de ${total} MB.`;
export const REPARO_CONCLUIDO = 'Reparo concluído.';
export const reparoParou = (explicacao) => `O reparo parou. ${explicacao}`;
export const REPARO_CANCELADO = 'Reparo cancelado. O que já foi consertado fica; o resto continua como estava.';

// ---------------------------------------------------------------- heard, not shown
// What the screen reader announces besides the screens' own texts.

export const posicaoNaFila = (posicao) => `Agora você está na posição ${posicao} da fila.`;
export const downloadConcluido = (p) => `Download do multiplayer ${p}% concluído.`;
export const instalacaoConcluida = (p) => `Instalação do multiplayer ${p}% concluída.`;
export const atualizacaoConcluida = (p) => `Atualização do launcher ${p}% concluída.`;
export const verificacaoConcluida = (p) => `Verificação dos arquivos ${p}% concluída.`;
export const reparoConcluido = (p) => `Reparo ${p}% concluído.`;

// ---------------------------------------------------------------- support

export const NAVEGADOR_NAO_ABRIU = 'Não deu para abrir o navegador. O endereço foi copiado: cole no seu navegador.';

export const COPIANDO_DIAGNOSTICO = 'Juntando as informações do launcher…';
export const DIAGNOSTICO_COPIADO = 'Diagnóstico copiado. Cole na conversa com a staff.';
export const diagnosticoNaoCopiado = (explicacao) => `Não deu para copiar o diagnóstico. ${explicacao}`;
