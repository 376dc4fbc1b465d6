// Made by scripts/bundle-page.mjs from pagina.js and the modules it imports: edit those, then run the script.
"use strict";
(() => {
  // ui/desenho/elementos.js
  var $ = (id) => document.getElementById(id);
  var el = {
    topo: document.querySelector(".topo"),
    abaInicio: $("aba-inicio"),
    abaNoticias: $("aba-noticias"),
    noticiasTotal: $("noticias-total"),
    servidores: $("servidores"),
    status: $("status"),
    statusTexto: $("status-texto"),
    discord: $("discord"),
    ajustes: $("ajustes"),
    ajustesMenu: $("ajustes-menu"),
    menuCrash: $("menu-crash"),
    menuDiagnostico: $("menu-diagnostico"),
    menuVerificar: $("menu-verificar"),
    relatoAviso: $("relato-aviso"),
    painelInicio: $("painel-inicio"),
    painelNoticias: $("painel-noticias"),
    destaqueRotulo: $("destaque-rotulo"),
    destaqueTitulo: $("destaque-titulo"),
    destaqueTexto: $("destaque-texto"),
    destaqueLink: $("destaque-link"),
    noticias: $("noticias"),
    noticiasVazio: $("noticias-vazio"),
    conta: $("conta"),
    contaNome: $("conta-nome"),
    trocar: $("trocar"),
    versao: $("versao"),
    mensagem: $("mensagem"),
    previsao: $("previsao"),
    anuncio: $("anuncio"),
    anuncioErro: $("anuncio-erro"),
    girando: $("girando"),
    progresso: $("progresso"),
    progressoBarra: $("progresso-barra"),
    primario: $("primario"),
    secundario: $("secundario"),
    terciario: $("terciario"),
    janelaCrash: $("janela-crash"),
    crashX: $("crash-x"),
    crashTexto: $("crash-texto"),
    crashLista: $("crash-lista"),
    crashItens: $("crash-itens"),
    crashCampo: $("crash-campo"),
    crashNota: $("crash-nota"),
    crashProgresso: $("crash-progresso"),
    crashBarra: $("crash-barra"),
    crashMsg: $("crash-msg"),
    crashFechar: $("crash-fechar"),
    crashEnviar: $("crash-enviar"),
    janelaVerificar: $("janela-verificar"),
    verificarX: $("verificar-x"),
    verificarTexto: $("verificar-texto"),
    verificarPrevisao: $("verificar-previsao"),
    verificarProblemas: $("verificar-problemas"),
    verificarProgresso: $("verificar-progresso"),
    verificarBarra: $("verificar-barra"),
    verificarFechar: $("verificar-fechar"),
    verificarAcao: $("verificar-acao")
  };
  function desenharBarra(trilho, barra, p) {
    barra.style.width = `${p}%`;
    trilho.setAttribute("aria-valuenow", String(p));
  }

  // ui/desenho/abas.js
  var abas = [
    { aba: el.abaInicio, painel: el.painelInicio },
    { aba: el.abaNoticias, painel: el.painelNoticias }
  ];
  var aoAbrirNoticias = () => {
  };
  function escolherAba(indice, focar) {
    abas.forEach(({ aba, painel }, i) => {
      const escolhida = i === indice;
      aba.setAttribute("aria-selected", String(escolhida));
      aba.tabIndex = escolhida ? 0 : -1;
      painel.hidden = !escolhida;
    });
    if (focar) abas[indice].aba.focus();
    if (abas[indice].aba === el.abaNoticias) aoAbrirNoticias();
  }
  function indiceDe(evento) {
    return abas.findIndex(({ aba }) => aba === evento.currentTarget);
  }
  function teclaNasAbas(evento) {
    const atual = indiceDe(evento);
    let proxima;
    if (evento.key === "ArrowRight") proxima = (atual + 1) % abas.length;
    else if (evento.key === "ArrowLeft") proxima = (atual - 1 + abas.length) % abas.length;
    else if (evento.key === "Home") proxima = 0;
    else if (evento.key === "End") proxima = abas.length - 1;
    else return;
    evento.preventDefault();
    escolherAba(proxima, true);
  }
  function ligarAbas(aoAbrir) {
    aoAbrirNoticias = aoAbrir;
    for (const { aba } of abas) {
      aba.addEventListener("click", (evento) => escolherAba(indiceDe(evento), false));
      aba.addEventListener("keydown", teclaNasAbas);
    }
  }

  // ui/desenho/cena.js
  var QUADRO_MS = 100;
  var PASSO_DA_FOTO = 15e-4;
  var REPOUSO_MS = 6e4;
  var ONDA_MS = 6e4;
  var ONDA = 0.05;
  var SUBIDA_MS = 14e3;
  var ATRASOS_MS = [0, 2600, 5300, 8100, 11400];
  var ATRASO_TARDE_MS = 7e3;
  var BRILHO = 0.9;
  var movimentoReduzido = window.matchMedia("(prefers-reduced-motion: reduce)");
  function escalaDaFoto(t) {
    return 1 + ONDA / 2 * (1 - Math.cos(2 * Math.PI * t / ONDA_MS));
  }
  function faiscaEm(fracao, altura) {
    let opacidade = BRILHO;
    if (fracao < 0.18) opacidade = BRILHO * fracao / 0.18;
    else if (fracao > 0.65) opacidade = BRILHO * (1 - fracao) / 0.35;
    return {
      transform: `translate(${Math.round(-40 * fracao)}px, ${Math.round(-0.62 * altura * fracao)}px)`,
      opacity: opacidade.toFixed(2)
    };
  }
  function segundos(valor, padrao) {
    const n = Number.parseFloat(valor);
    return Number.isFinite(n) && n > 0 ? n * 1e3 : padrao;
  }
  function animarCena() {
    const foto = document.querySelector(".cena__foto");
    const camadas = [...document.querySelectorAll(".cena__faiscas")];
    const faiscas = camadas.flatMap(
      (camada, i) => [...camada.querySelectorAll(".faisca")].map((elemento, j) => ({
        elemento,
        atraso: (ATRASOS_MS[j] ?? 0) + i * ATRASO_TARDE_MS,
        subida: 0,
        // the rise it is in, counted from the scene's start
        acesa: true
        // whether that rise is shown: one that began while the scene rested is not
      }))
    );
    const girando = document.getElementById("girando");
    let tempo = 0;
    let tempoDaFoto = 0;
    let desde = null;
    let timer = null;
    let escala = null;
    let ultimoToque = performance.now();
    let repousando = false;
    function desenharFaisca(faisca) {
      const posicao = (tempo + faisca.atraso) / SUBIDA_MS;
      const subida = Math.floor(posicao);
      if (subida !== faisca.subida) {
        faisca.subida = subida;
        faisca.acesa = !repousando;
        if (!faisca.acesa) faisca.elemento.style.opacity = "0";
      }
      if (!faisca.acesa) return;
      const { transform, opacity } = faiscaEm(posicao - subida, innerHeight);
      faisca.elemento.style.transform = transform;
      faisca.elemento.style.opacity = opacity;
    }
    function desenhar2() {
      const reduzido = movimentoReduzido.matches;
      const alvo = reduzido ? 1 : escalaDaFoto(tempoDaFoto);
      if (escala === null || Math.abs(alvo - escala) >= PASSO_DA_FOTO || reduzido && alvo !== escala) {
        escala = alvo;
        foto.style.transform = `scale(${escala.toFixed(4)})`;
      }
      if (!reduzido) faiscas.forEach(desenharFaisca);
      if (!girando.hidden) {
        const giro = segundos(getComputedStyle(document.documentElement).getPropertyValue("--giro"), 900);
        girando.style.transform = `rotate(${(tempo % giro / giro * 360).toFixed(1)}deg)`;
      }
    }
    const algoSeMove = () => !girando.hidden || !movimentoReduzido.matches && (!repousando || faiscas.some((f) => f.acesa));
    function avancar() {
      const agora2 = performance.now();
      tempo += agora2 - desde;
      if (!repousando) tempoDaFoto += agora2 - desde;
      desde = agora2;
      return agora2;
    }
    function passo() {
      repousando = avancar() - ultimoToque >= REPOUSO_MS;
      desenhar2();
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
    document.addEventListener("visibilitychange", conferir);
    window.addEventListener("focus", () => {
      tocar();
      conferir();
    });
    for (const evento of ["pointermove", "pointerdown", "keydown", "wheel"]) {
      window.addEventListener(evento, tocar, { capture: true, passive: true });
    }
    window.addEventListener("blur", conferir);
    movimentoReduzido.addEventListener("change", () => {
      desenhar2();
      conferir();
    });
    new MutationObserver(conferir).observe(girando, { attributes: true, attributeFilter: ["hidden"] });
    desenhar2();
    continuar();
  }

  // ui/textos.js
  var FECHAR = "Fechar";
  var CANCELAR = "Cancelar";
  var CONTINUAR = "Continuar";
  var TENTAR_DE_NOVO = "Tentar de novo";
  var ATUALIZAR = "Atualizar";
  var ENTRAR_COM_DISCORD = "Entrar com Discord";
  var ABRIR_O_SITE = "Abrir o site";
  var ENTRAR_NA_FILA = "Entrar na fila";
  var SAIR_DA_FILA = "Sair da fila";
  var ENTRAR_NO_CASTELO = "Entrar no castelo";
  var VOLTAR_AO_CASTELO = "Voltar ao castelo";
  var LIBERAR_A_VAGA = "Liberar a vaga";
  var PROCURANDO_ATUALIZACAO = "Procurando atualização…";
  var falhaAoIniciar = (explicacao) => `O launcher não conseguiu iniciar. ${explicacao}`;
  var linhaDaVersao = (nome, versao) => `${nome} · launcher ${versao}`;
  var atualizandoPara = (versao) => `Atualizando para a versão ${versao}…`;
  var atualizacaoFalhou = (explicacao) => `A atualização não foi instalada; o launcher segue na versão atual. ${explicacao}`;
  var atualizando = (feito, total) => `Atualizando: ${feito} de ${total} MB.`;
  var PREPARANDO_A_POCAO = "Preparando a poção…";
  var PREPARANDO_DOWNLOAD = "Preparando o download do multiplayer…";
  var DOWNLOAD_PAUSADO = "Download pausado. Ao continuar, ele retoma de onde parou.";
  var instalacaoParou = (explicacao) => `A instalação do multiplayer parou. ${explicacao}`;
  var baixando = (feito, total) => `Baixando o multiplayer do Hogwarts Legacy: ${feito} de ${total} MB.`;
  var CONFERINDO = "Conferindo o arquivo baixado…";
  var conexaoCaiu = (n) => n > 0 ? `Conexão caiu. Tentando de novo em ${n} s…` : "Conexão caiu. Tentando de novo…";
  var semConexao = (n) => n > 0 ? `Não deu para conectar. Tentando de novo em ${n} s…` : "Não deu para conectar. Tentando de novo…";
  var mbPorSegundo = (mb) => `${mb} MB/s`;
  var kbPorSegundo = (kb) => `${kb} KB/s`;
  var duracao = ({ h, min, s }) => h > 0 ? `${h} h${min ? ` ${min} min` : ""}` : min > 0 ? `${min} min${s ? ` ${s} s` : ""}` : `${s} s`;
  var falta = (tempo) => /^1 [^ ]+$/.test(tempo) ? `falta ${tempo}` : `faltam ${tempo}`;
  var ritmoDoDownload = (velocidade, tempo) => tempo ? `${velocidade} · ${falta(tempo)}` : velocidade;
  var instalando = (p) => `Instalando: ${p}%.`;
  var SESSAO_ACABOU = "A sua sessão no launcher acabou.";
  var PEDIDO_DE_LOGIN = "Entre com o Discord da sua matrícula para jogar.";
  var pedidoDeLogin = (motivo) => motivo ? `${motivo} ${PEDIDO_DE_LOGIN}` : PEDIDO_DE_LOGIN;
  var NO_NAVEGADOR = "Continue no navegador: entre com o Discord, se ele pedir, e clique em Confirmar.";
  var loginFalhou = (explicacao) => `O login não terminou. ${explicacao}`;
  var SAINDO_DA_CONTA = "Saindo da conta…";
  var nomeNaTela = (nome) => `@${nome}`;
  var CONSULTANDO = "Consultando a sua matrícula…";
  var situacaoFalhou = (explicacao) => `A sua matrícula não carregou. ${explicacao}`;
  var CONTA_BLOQUEADA = "Esta conta está bloqueada.";
  var NAO_PODE = "Você ainda não pode entrar no castelo.";
  var ANALISE = Object.freeze({
    aguardando: "A sua ficha está em análise pela staff. A fila abre quando ela for aprovada.",
    entrevista: "Ficha pré-aprovada: falta a entrevista. Veja no Discord qual é a sala de voz e entre quando puder.",
    reprovada: "A sua ficha foi reprovada. Veja no site o parecer da staff e quando você pode tentar de novo."
  });
  var FICHA_COM_AJUSTE = "A staff pediu um ajuste na sua ficha. Corrija no site e envie de novo.";
  var TERMINE_A_MATRICULA = "Termine a sua matrícula no site. A fila abre quando a ficha for aprovada.";
  var SERVIDOR_TESTE = "Teste";
  var SERVIDOR_CASTELO = "Castelo";
  var dicaDoServidor = (nome, host, porta) => `${nome} · ${host}:${porta}`;
  var LIBERANDO_A_VAGA = "Liberando a vaga…";
  var FRASE_TESTE = " de teste";
  var FRASE_PRINCIPAL = " principal";
  var noServidor = (frase) => ` no servidor${frase}`;
  var DICA_TROCA = " Para ir a outro servidor, escolha-o no topo (a vaga é liberada).";
  var naFila = (posicao) => `Você está na fila${posicao ? `: posição ${posicao}` : ""}. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.`;
  var NO_CASTELO = "Você já está no castelo com esta conta. Se o jogo fechou, espere alguns segundos e clique em Atualizar.";
  var previsao = (minutos) => minutos < 1 ? "Previsão: menos de 1 min" : `Previsão: cerca de ${minutos} min`;
  var REMOVIDO_DA_FILA = "A staff tirou você da fila. Você pode entrar nela de novo.";
  var FORA_DA_FILA = "Matrícula em dia. Entre na fila para jogar.";
  var vagaGuardada = (onde) => `A sua vaga no castelo${onde} está guardada por alguns minutos.`;
  var vagaSaiu = (onde) => `A sua vaga no castelo${onde} saiu!`;
  var ENTRANDO_NA_FILA = "Entrando na fila…";
  var filaFalhou = (explicacao) => `Você não entrou na fila. ${explicacao}`;
  var SAINDO_DA_FILA = "Saindo da fila…";
  var saidaFalhou = (explicacao) => `A saída da fila não foi confirmada. ${explicacao}`;
  var ABRINDO_RECONEXAO = "A sua vaga foi guardada. Abrindo o jogo para você voltar ao castelo…";
  var ABRINDO_JOGO = "A sua vaga no castelo saiu! Abrindo o jogo…";
  var JOGO_JA_ABERTO = "O jogo já está aberto e volta ao castelo sozinho. Se ele travou, feche o jogo e clique em Tentar de novo.";
  var jogoNaoAbriu = (explicacao) => `O jogo não abriu. ${explicacao}`;
  var JOGO_ABRINDO = "O jogo está abrindo. O multiplayer (ArcaneMP) prepara o Hogwarts Legacy e entra no castelo sozinho. O launcher fecha assim que o jogo abrir.";
  var JOGO_FECHOU_COM_VAGA = "O jogo fechou. A sua vaga fica guardada por alguns minutos, caso queira voltar ao castelo.";
  var JOGO_FECHOU_VAGA_LIBERADA = "O jogo fechou antes de entrar no castelo, então a sua vaga foi liberada. Entre na fila de novo quando quiser jogar.";
  var JOGO_FECHOU = "O jogo fechou antes de entrar no castelo.";
  var CATEGORIA_PADRAO = "Notícia";
  var metaDaNoticia = (data) => ` · ${data}`;
  var ultimaNoticia = (data) => `Última notícia · ${data}`;
  var STATUS_INDISPONIVEL = "Status indisponível";
  var ONLINE = "Online";
  var OFFLINE = "Offline";
  var jogadores = (quantos, maximo) => `${quantos}/${maximo ?? "?"} jogadores`;
  var ping = (ms) => `${ms} ms`;
  var SEPARADOR = " · ";
  var statusDeTeste = (texto) => `Teste · ${texto}`;
  var PROCURANDO_CRASHES = "Procurando os crashes do jogo…";
  var crashesIlegiveis = (explicacao) => `Não deu para ler a pasta de crashes. ${explicacao}`;
  var SEM_CRASHES = "Nenhum crash no computador. Quando o jogo fechar com erro, o relatório aparece aqui.";
  var MARQUE_CRASHES = "Marque um ou mais crashes. O mais recente costuma ser o de agora.";
  var ENTRE_PARA_ENVIAR = "Entre com o Discord no launcher para mandar o crash.";
  var ENVIADO = "enviado";
  var erroDoCrash = (erro) => ` · ${erro}`;
  var enviar = (n) => n > 1 ? `Enviar ${n} crashes` : "Enviar";
  var juntando = (i, n) => n > 1 ? `Crash ${i} de ${n}: juntando os arquivos…` : "Juntando os arquivos do crash…";
  var enviados = (feitos, n) => feitos > 0 ? `${feitos} de ${n} enviados. ` : "";
  var SESSAO_ACABOU_NO_ENVIO = "A sua sessão no launcher acabou: entre com o Discord de novo e tente outra vez.";
  var naoFoi = (nome, n) => n > 1 ? `O de ${nome} não foi. ` : "O crash não foi enviado. ";
  var CRASH_REPETIDO = "Esse crash já tinha sido enviado. A staff já está com ele.";
  var CRASH_ENVIADO = "Crash enviado. Obrigado! A staff vai dar uma olhada.";
  var loteEnviado = (n, repetidos) => {
    const ja = repetidos === 1 ? "1 já tinha ido" : `${repetidos} já tinham ido`;
    return `${n} crashes enviados${repetidos > 0 ? ` (${ja})` : ""}. Obrigado! A staff vai dar uma olhada.`;
  };
  var qualCrash = (i, n) => n > 1 ? `Crash ${i} de ${n}: ` : "";
  var esperandoConfirmacao = (qual) => `${qual}esperando o site confirmar…`;
  var enviando = (qual, feito, total) => `${qual || "Enviando: "}${feito} de ${total} MB.`;
  var VERIFICAR_ARQUIVOS = "Verificar arquivos";
  var REPARAR = "Reparar";
  var INSTALAR_DE_NOVO = "Instalar de novo";
  var CONFERINDO_ARQUIVOS = "Conferindo os arquivos do multiplayer…";
  var conferindoArquivos = (p) => `Conferindo os arquivos do multiplayer: ${p}%.`;
  var tudoCerto = (n) => `Tudo certo: ${n} arquivos conferidos.`;
  var comProblema = (n, mb) => `${n} arquivos com problema. O reparo baixa ${mb} MB.`;
  var MOTIVO = Object.freeze({
    faltando: "faltando",
    tamanho: "tamanho errado",
    diferente: "alterado"
  });
  var problemaDoArquivo = (caminho, motivo) => `${caminho} · ${motivo}`;
  var maisProblemas = (n) => `e mais ${n}`;
  var verificacaoFalhou = (explicacao) => `Não deu para conferir os arquivos. ${explicacao}`;
  var VERIFICACAO_CANCELADA = "Verificação cancelada. Os arquivos ficaram como estavam.";
  var PREPARANDO_REPARO = "Preparando o reparo…";
  var reparando = (feito, total) => `Reparando: ${feito} de ${total} MB.`;
  var REPARO_CONCLUIDO = "Reparo concluído.";
  var reparoParou = (explicacao) => `O reparo parou. ${explicacao}`;
  var REPARO_CANCELADO = "Reparo cancelado. O que já foi consertado fica; o resto continua como estava.";
  var posicaoNaFila = (posicao) => `Agora você está na posição ${posicao} da fila.`;
  var downloadConcluido = (p) => `Download do multiplayer ${p}% concluído.`;
  var instalacaoConcluida = (p) => `Instalação do multiplayer ${p}% concluída.`;
  var atualizacaoConcluida = (p) => `Atualização do launcher ${p}% concluída.`;
  var verificacaoConcluida = (p) => `Verificação dos arquivos ${p}% concluída.`;
  var reparoConcluido = (p) => `Reparo ${p}% concluído.`;
  var NAVEGADOR_NAO_ABRIU = "Não deu para abrir o navegador. O endereço foi copiado: cole no seu navegador.";
  var COPIANDO_DIAGNOSTICO = "Juntando as informações do launcher…";
  var DIAGNOSTICO_COPIADO = "Diagnóstico copiado. Cole na conversa com a staff.";
  var diagnosticoNaoCopiado = (explicacao) => `Não deu para copiar o diagnóstico. ${explicacao}`;

  // ui/desenho/crash.js
  var rotuloDaCaixa = /* @__PURE__ */ new WeakMap();
  function caixas() {
    return [...el.crashItens.querySelectorAll('input[type="checkbox"]')];
  }
  function avisoCrash(texto, estilo) {
    el.crashMsg.textContent = texto;
    el.crashMsg.classList.toggle("erro", estilo === "erro");
    el.crashMsg.classList.toggle("ok", estilo === "ok");
  }
  function textoDoCrash(texto) {
    el.crashTexto.textContent = texto;
  }
  function abrirDialogo() {
    avisoCrash("", null);
    el.crashLista.hidden = true;
    el.crashCampo.hidden = true;
    el.crashEnviar.hidden = true;
    el.crashProgresso.hidden = true;
    el.crashFechar.textContent = CANCELAR;
    el.crashTexto.textContent = PROCURANDO_CRASHES;
    if (!el.janelaCrash.open) el.janelaCrash.showModal();
  }
  function fecharDialogo() {
    el.janelaCrash.close();
  }
  function atualizarEnviar(logado2) {
    const n = caixas().filter((caixa) => caixa.checked).length;
    el.crashEnviar.textContent = enviar(n);
    el.crashEnviar.disabled = n === 0 || !logado2;
  }
  function desativarEnviar() {
    el.crashEnviar.disabled = true;
  }
  function marcarEnviado(indice) {
    const rotulo = rotuloDaCaixa.get(caixas()[indice]);
    if (!rotulo || rotulo.querySelector(".crash__enviado")) return;
    const marca = document.createElement("span");
    marca.className = "crash__enviado";
    marca.textContent = ENVIADO;
    rotulo.append(marca);
  }
  function itemDeCrash(crash, indice, aoMudar) {
    const linha = document.createElement("div");
    linha.className = "crash__item";
    const caixa = document.createElement("input");
    caixa.type = "checkbox";
    caixa.id = `crash-${indice}`;
    caixa.value = crash.id;
    caixa.addEventListener("change", aoMudar);
    const rotulo = document.createElement("label");
    rotulo.htmlFor = caixa.id;
    rotulo.append(crash.nome);
    rotuloDaCaixa.set(caixa, rotulo);
    if (crash.erro) {
      const erro = document.createElement("span");
      erro.className = "crash__erro";
      erro.textContent = erroDoCrash(crash.erro);
      rotulo.append(erro);
    }
    linha.append(caixa, rotulo);
    return linha;
  }
  function mostrarCrashes(crashes2, inicial, aoMudar) {
    el.crashItens.replaceChildren(...crashes2.map((crash, i) => itemDeCrash(crash, i, aoMudar)));
    crashes2.forEach((crash, i) => {
      if (crash.enviado) marcarEnviado(i);
    });
    caixas()[inicial].checked = true;
    el.crashLista.hidden = false;
    el.crashCampo.hidden = false;
    el.crashEnviar.hidden = false;
  }
  function focarCrash(indice) {
    caixas()[indice].focus();
  }
  function crashesMarcados() {
    return caixas().flatMap((caixa, i) => caixa.checked ? [i] : []);
  }
  function desmarcarCrashes(indices) {
    const todas = caixas();
    for (const i of indices) todas[i].checked = false;
  }
  function notaDoCrash() {
    return el.crashNota.value;
  }
  function travarDialogo(travar2) {
    el.crashFechar.disabled = travar2;
    el.crashX.disabled = travar2;
    el.crashNota.disabled = travar2;
    for (const caixa of caixas()) caixa.disabled = travar2;
    if (travar2) {
      el.crashEnviar.disabled = true;
      el.janelaCrash.focus();
    }
  }
  function mostrarBarraDeEnvio(mostrar) {
    el.crashProgresso.hidden = !mostrar;
  }
  function barraDeEnvio(p) {
    desenharBarra(el.crashProgresso, el.crashBarra, p);
  }
  function concluirEnvio() {
    el.crashNota.value = "";
    el.crashEnviar.hidden = true;
    el.crashFechar.textContent = FECHAR;
    el.crashFechar.focus();
  }
  function ligarDialogo(aoEnviar, fechamentoRecusado2) {
    el.crashFechar.addEventListener("click", fecharDialogo);
    el.crashX.addEventListener("click", fecharDialogo);
    el.crashEnviar.addEventListener("click", aoEnviar);
    el.janelaCrash.addEventListener("cancel", (evento) => {
      if (fechamentoRecusado2()) evento.preventDefault();
    });
    document.addEventListener(
      "keydown",
      (evento) => {
        if (evento.key === "Escape" && fechamentoRecusado2()) evento.preventDefault();
      },
      true
    );
    el.janelaCrash.addEventListener("close", () => el.ajustes.focus());
  }

  // ui/desenho/foco.js
  var FOCAVEIS = "button, input, textarea, select, a[href], [tabindex]";
  function alcancaveis(raiz) {
    return [...raiz.querySelectorAll(FOCAVEIS)].filter(
      (e) => e.tabIndex >= 0 && !e.disabled && e.checkVisibility({ visibilityProperty: true })
    );
  }
  function tecla(evento) {
    if (evento.key !== "Tab" || evento.altKey || evento.ctrlKey || evento.metaKey) return;
    const dialogo = document.querySelector("dialog[open]");
    const raiz = dialogo ?? document;
    const lista = alcancaveis(raiz);
    if (dialogo && dialogo.tabIndex >= 0) lista.unshift(dialogo);
    if (lista.length === 0) return;
    const ativo = document.activeElement;
    const primeiro = lista[0];
    const ultimo = lista.at(-1);
    let destino = null;
    if (!evento.shiftKey && ativo === ultimo) destino = primeiro;
    else if (evento.shiftKey && ativo === primeiro) destino = ultimo;
    if (!destino) return;
    evento.preventDefault();
    destino.focus();
  }
  function ligarFoco() {
    document.addEventListener("keydown", tecla);
  }

  // ui/desenho/menu.js
  var dicaDoBotao = el.ajustes.title;
  function abrirMenu() {
    el.ajustesMenu.hidden = false;
    el.ajustes.setAttribute("aria-expanded", "true");
    el.ajustes.removeAttribute("title");
    el.menuCrash.focus();
  }
  function fecharMenu() {
    el.ajustesMenu.hidden = true;
    el.ajustes.setAttribute("aria-expanded", "false");
    el.ajustes.title = dicaDoBotao;
  }
  function fecharMenuNoBotao() {
    fecharMenu();
    el.ajustes.focus();
  }
  function alternarMenu() {
    if (el.ajustesMenu.hidden) abrirMenu();
    else fecharMenu();
  }
  function itens() {
    return [...el.ajustesMenu.querySelectorAll('[role="menuitem"]')];
  }
  function teclaNoMenu(evento) {
    if (evento.key === "Escape") {
      evento.preventDefault();
      fecharMenu();
      el.ajustes.focus();
      return;
    }
    const todos = itens();
    const atual = todos.indexOf(document.activeElement);
    const destino = {
      ArrowDown: (atual + 1) % todos.length,
      ArrowUp: (atual - 1 + todos.length) % todos.length,
      Home: 0,
      End: todos.length - 1
    }[evento.key];
    if (destino === void 0) return;
    evento.preventDefault();
    todos[destino].focus();
  }
  function focoSaiu(evento) {
    if (el.ajustesMenu.hidden || evento.relatedTarget === null) return;
    if (el.ajustesMenu.contains(evento.relatedTarget) || el.ajustes.contains(evento.relatedTarget)) return;
    fecharMenu();
  }
  function cliqueFora(evento) {
    if (el.ajustesMenu.hidden) return;
    if (el.ajustes.contains(evento.target) || el.ajustesMenu.contains(evento.target)) return;
    fecharMenu();
  }
  function ligarMenu(aoReportarCrash, aoCopiarDiagnostico, aoVerificar) {
    el.ajustes.addEventListener("click", alternarMenu);
    el.ajustesMenu.addEventListener("keydown", teclaNoMenu);
    el.ajustesMenu.addEventListener("focusout", focoSaiu);
    document.addEventListener("click", cliqueFora);
    el.menuCrash.addEventListener("click", aoReportarCrash);
    el.menuDiagnostico.addEventListener("click", aoCopiarDiagnostico);
    el.menuVerificar.addEventListener("click", aoVerificar);
  }
  var avisoAte = 0;
  function avisarNoRelato(texto, duracaoMs = 6e3) {
    el.relatoAviso.textContent = texto;
    el.relatoAviso.hidden = false;
    const este = ++avisoAte;
    setTimeout(() => {
      if (este === avisoAte) el.relatoAviso.hidden = true;
    }, duracaoMs);
  }

  // ui/desenho/noticias.js
  function itemDeNoticia(item, aoAbrir) {
    const botao = document.createElement("button");
    botao.type = "button";
    botao.className = "noticia";
    const meta = document.createElement("span");
    meta.className = "noticia__meta";
    const categoria = document.createElement("strong");
    categoria.textContent = item.categoria;
    meta.append(categoria, metaDaNoticia(item.data));
    const titulo = document.createElement("h3");
    titulo.className = "noticia__titulo";
    titulo.textContent = item.titulo;
    const resumo = document.createElement("p");
    resumo.className = "noticia__resumo";
    resumo.textContent = item.resumo;
    botao.append(meta, titulo, resumo);
    if (item.url) botao.addEventListener("click", () => aoAbrir(item.url));
    else botao.disabled = true;
    const entrada = document.createElement("li");
    entrada.append(botao);
    return entrada;
  }
  function desenharNoticias(itens2, aoAbrir) {
    el.noticias.replaceChildren(...itens2.map((item) => itemDeNoticia(item, aoAbrir)));
    el.noticiasVazio.hidden = itens2.length > 0;
  }
  function desenharNovas(novas) {
    el.noticiasTotal.hidden = novas === 0;
    el.noticiasTotal.textContent = novas > 0 ? String(novas) : "";
  }
  function desenharDestaque(rotulo, titulo, texto, comLink) {
    el.destaqueRotulo.textContent = rotulo;
    el.destaqueTitulo.textContent = titulo;
    el.destaqueTexto.textContent = texto;
    el.destaqueLink.hidden = !comLink;
  }
  function ligarDestaque(aoAbrir) {
    el.destaqueLink.addEventListener("click", aoAbrir);
  }

  // ui/estado.js
  var site = "";
  var estadoFila = null;
  var abrindo = false;
  var posicaoFila = null;
  var seguindoFila = false;
  var servidorAtual = "principal";
  var servidores = Object.freeze([]);
  var conta = null;
  var crashes = Object.freeze([]);
  var enviandoCrash = false;
  var crashAtual = 0;
  var crashTotal = 0;
  var aberturaCrash = 0;
  var urlDestaque = null;
  function definirSite(url) {
    site = url;
  }
  function definirEstadoFila(estado) {
    estadoFila = estado;
  }
  function definirPosicaoFila(posicao) {
    posicaoFila = posicao;
  }
  function definirSeguindoFila(valor) {
    seguindoFila = valor;
  }
  function definirAbrindo(valor) {
    abrindo = valor;
  }
  function definirServidorAtual(id) {
    servidorAtual = id;
  }
  function guardarServidores(lista) {
    servidores = Object.freeze([...lista]);
  }
  function definirConta(nome) {
    conta = nome;
  }
  function logado() {
    return conta !== null;
  }
  function guardarCrashes(lista) {
    crashes = Object.freeze([...lista]);
  }
  function definirEnviandoCrash(valor) {
    enviandoCrash = valor;
  }
  function definirLoteCrash(atual, total) {
    crashAtual = atual;
    crashTotal = total;
  }
  function novaAberturaCrash() {
    aberturaCrash += 1;
    return aberturaCrash;
  }
  function definirUrlDestaque(url) {
    urlDestaque = url;
  }

  // ui/formato.js
  var MIB = 1048576;
  function textoCheio(valor) {
    return typeof valor === "string" && valor !== "";
  }
  function explicar(erro) {
    if (erro && typeof erro.mensagem === "string" && erro.mensagem) return erro.mensagem;
    return String(erro);
  }
  function sessaoAcabou(erro) {
    return erro?.status === 401;
  }
  function lerProgresso(evento) {
    const feito = Number(evento?.feito) || 0;
    const total = Number(evento?.total) || 0;
    return { feito, total, fracao: total > 0 ? feito / total : 0 };
  }
  function percentual(fracao) {
    const p = Math.round(Number(fracao) * 100);
    return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
  }
  function mbDecimal(bytes) {
    return (Number(bytes) / MIB).toLocaleString("pt-BR", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  }
  function mbInteiro(bytes) {
    return Math.round(bytes / MIB);
  }
  function dataCurta(data) {
    const quando = /* @__PURE__ */ new Date(`${data}T12:00:00`);
    if (typeof data !== "string" || Number.isNaN(quando.getTime())) return "";
    return quando.toLocaleDateString("pt-BR", { day: "numeric", month: "short", year: "numeric" }).replaceAll(".", "");
  }
  function nomeDoCrash(crash) {
    const quando = Number(crash?.quando);
    if (!quando) return String(crash?.id);
    return new Date(quando).toLocaleString("pt-BR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }).replaceAll(".", "");
  }

  // ui/ponte.js
  function chamar(nome, args = {}) {
    return window.morvala.invoke(nome, args);
  }
  function ouvir(evento, tratar) {
    return window.morvala.listen(evento, tratar);
  }
  function copiar(texto) {
    return window.morvala.copiar(texto);
  }

  // ui/desenho/anuncio.js
  var passos = /* @__PURE__ */ new Map();
  function escrever(regiao, texto) {
    regiao.textContent = regiao.textContent === texto ? `${texto} ` : texto;
  }
  function anunciar(texto) {
    escrever(el.anuncio, texto);
  }
  function anunciarErro(texto) {
    escrever(el.anuncioErro, texto);
  }
  function anunciarPasso(tipo, fracao, texto) {
    const passo = Math.floor(percentual(fracao) / 10) * 10;
    if (passo <= (passos.get(tipo) ?? 0)) return;
    passos.set(tipo, passo);
    anunciar(texto(passo));
  }
  function esquecerPassos() {
    passos.clear();
  }

  // ui/desenho/acao.js
  var vezDoBotao = /* @__PURE__ */ new WeakMap();
  var telasDesenhadas = 0;
  function definirBotao(botao, acao) {
    const vez2 = (vezDoBotao.get(botao) ?? 0) + 1;
    vezDoBotao.set(botao, vez2);
    botao.onclick = null;
    if (!acao) {
      botao.hidden = true;
      return;
    }
    const [texto, fazer] = acao;
    botao.textContent = texto;
    botao.setAttribute("aria-label", texto);
    botao.hidden = false;
    botao.disabled = false;
    botao.onclick = async () => {
      botao.disabled = true;
      try {
        await fazer();
      } catch {
      } finally {
        if (vezDoBotao.get(botao) === vez2) botao.disabled = false;
      }
    };
  }
  function escreverMensagem(texto, erro) {
    telasDesenhadas += 1;
    el.mensagem.textContent = texto;
    el.mensagem.classList.toggle("erro", erro);
    el.previsao.hidden = true;
  }
  function mostrarPrevisao(texto) {
    el.previsao.textContent = texto ?? "";
    el.previsao.hidden = !texto;
  }
  function reescreverMensagem(tela2, texto) {
    if (tela2 !== telasDesenhadas) return false;
    el.mensagem.textContent = texto;
    return true;
  }
  function recuperarFoco() {
    const ativo = document.activeElement;
    const perdido = !ativo || ativo === document.body || ativo === el.mensagem || ativo.disabled || ativo.closest("[hidden]") !== null;
    if (!perdido || el.janelaCrash.open || el.janelaVerificar.open) return;
    if (!el.secundario.hidden) el.secundario.focus();
    else el.mensagem.focus();
  }
  function perguntar(texto, primaria, secundaria, erro = false, extra = null) {
    escreverMensagem(texto, erro);
    if (erro) anunciarErro(texto);
    else anunciar(texto);
    el.girando.hidden = true;
    el.progresso.hidden = true;
    definirBotao(el.primario, primaria);
    definirBotao(el.secundario, secundaria);
    definirBotao(el.terciario, extra);
    if (primaria) el.primario.focus();
    else if (secundaria) el.secundario.focus();
    else el.mensagem.focus();
  }
  function ocupado(texto, secundaria, anuncio = texto) {
    escreverMensagem(texto, false);
    if (anuncio) anunciar(anuncio);
    el.girando.hidden = false;
    el.progresso.hidden = true;
    definirBotao(el.primario, null);
    definirBotao(el.secundario, secundaria);
    definirBotao(el.terciario, null);
    recuperarFoco();
  }
  function progresso(texto, fracao, secundaria) {
    if (el.progresso.hidden) anunciar(texto);
    escreverMensagem(texto, false);
    el.girando.hidden = true;
    el.progresso.hidden = false;
    desenharBarra(el.progresso, el.progressoBarra, percentual(fracao));
    definirBotao(el.primario, null);
    if (secundaria !== void 0) definirBotao(el.secundario, secundaria);
    definirBotao(el.terciario, null);
    recuperarFoco();
  }

  // ui/desenho/topo.js
  function escreverVersao(texto) {
    el.versao.textContent = texto;
  }
  function mostrarConta(nome) {
    el.conta.hidden = !nome;
    el.contaNome.textContent = nome ? nomeNaTela(nome) : "";
  }
  function ligarTrocarConta(aoTrocar) {
    el.trocar.addEventListener("click", aoTrocar);
  }
  function ligarDiscord(aoAbrir) {
    el.discord.addEventListener("click", aoAbrir);
  }
  function marcarCabecalho() {
    const comServidores = !el.servidores.hidden;
    el.discord.classList.toggle("discord--icone", comServidores);
    el.topo.classList.toggle("topo--servidores", comServidores);
  }
  function desenharServidores(botoes, aoEscolher) {
    const elementos = botoes.map(({ id, texto, dica, teste }) => {
      const botao = document.createElement("button");
      botao.type = "button";
      botao.className = "tm-botao tm-botao--fantasma tm-botao--pequeno servidor";
      if (teste) botao.classList.add("servidor--teste");
      botao.textContent = texto;
      botao.title = dica;
      botao.dataset.id = id;
      botao.addEventListener("click", () => aoEscolher(botao.dataset.id));
      return botao;
    });
    el.servidores.replaceChildren(...elementos);
    el.servidores.hidden = elementos.length < 2;
    marcarCabecalho();
  }
  function apagarServidores() {
    el.servidores.replaceChildren();
    el.servidores.hidden = true;
    marcarCabecalho();
  }
  function travarServidores(livre, atual) {
    for (const botao of el.servidores.children) {
      botao.disabled = !livre;
      botao.setAttribute("aria-pressed", String(botao.dataset.id === atual));
    }
  }
  function desenharStatus(online, texto, dica) {
    el.status.classList.toggle("online", online);
    el.status.classList.toggle("offline", !online);
    el.statusTexto.textContent = texto;
    el.status.title = dica;
  }
  function desenharStatusIndisponivel() {
    el.status.classList.remove("online");
    el.status.classList.add("offline");
    el.statusTexto.textContent = STATUS_INDISPONIVEL;
  }

  // ui/fluxos/comum.js
  function fecharLauncher() {
    chamar("fechar").catch(() => {
    });
  }
  function avisar(motivo) {
    chamar("avisar", { motivo }).catch(() => {
    });
  }
  var FECHAR2 = Object.freeze([FECHAR, fecharLauncher]);
  function mostrarConta2(nome) {
    definirConta(nome || null);
    mostrarConta(nome);
  }

  // ui/ritmo.js
  var MIB2 = 1048576;
  var JANELA_MS = 5e3;
  var CALADO_MS = 2e3;
  var PARADO_MS = 1e3;
  function novoRitmo() {
    return Object.freeze({ inicio: null, amostras: Object.freeze([]) });
  }
  var PASSO_MS = 100;
  function anotar(ritmo, agora2, feito) {
    const antes = ritmo.amostras;
    const junto = antes.length > 1 && agora2 - antes.at(-2).t < PASSO_MS;
    const amostras2 = [...junto ? antes.slice(0, -1) : antes, { t: agora2, feito }];
    let primeira = 0;
    while (primeira + 1 < amostras2.length && amostras2[primeira + 1].t <= agora2 - JANELA_MS) primeira++;
    return Object.freeze({ inicio: ritmo.inicio ?? agora2, amostras: Object.freeze(amostras2.slice(primeira)) });
  }
  function leitura(ritmo, agora2, total) {
    if (ritmo.inicio === null || agora2 - ritmo.inicio < CALADO_MS) return null;
    const { amostras: amostras2 } = ritmo;
    const ultima = amostras2.at(-1);
    let ancora = amostras2[0];
    for (const a of amostras2) if (a.t <= agora2 - JANELA_MS) ancora = a;
    const fim = agora2 - ultima.t > PARADO_MS ? agora2 : ultima.t;
    const segundos2 = (fim - ancora.t) / 1e3;
    if (!(segundos2 > 0)) return null;
    const porSegundo = (ultima.feito - ancora.feito) / segundos2;
    if (!(porSegundo >= 1)) return null;
    const faltam = total > 0 ? Math.max(0, total - ultima.feito) / porSegundo : null;
    return { porSegundo, faltam };
  }
  function partesDoTempo(segundos2) {
    let resto;
    if (segundos2 < 60) resto = Math.max(1, Math.ceil(segundos2));
    else if (segundos2 < 600) resto = Math.round(segundos2 / 10) * 10;
    else resto = Math.round(segundos2 / 60) * 60;
    const h = Math.floor(resto / 3600);
    const min = Math.floor(resto % 3600 / 60);
    return { h, min, s: resto % 60 };
  }
  function textoDoRitmo(lida) {
    if (!lida) return null;
    const velocidade = lida.porSegundo >= MIB2 ? mbPorSegundo(mbDecimal(lida.porSegundo)) : kbPorSegundo(Math.max(1, Math.round(lida.porSegundo / 1024)));
    return ritmoDoDownload(velocidade, lida.faltam == null ? null : duracao(partesDoTempo(lida.faltam)));
  }

  // ui/fluxos/transferencia.js
  var NA_COLUNA = Object.freeze({
    telas: () => telasDesenhadas,
    reescrever: reescreverMensagem,
    mostrarRitmo: mostrarPrevisao
  });
  var TIQUE_MS = 1e3;
  var agora = () => performance.now();
  function acompanharTransferencia(onde = NA_COLUNA) {
    let ritmo = novoRitmo();
    let total = 0;
    let tela2 = -1;
    let tique = null;
    let contagem = null;
    function pararContagem() {
      clearTimeout(contagem);
      contagem = null;
    }
    function pararTique() {
      clearTimeout(tique);
      tique = null;
    }
    function escrever2() {
      onde.mostrarRitmo(textoDoRitmo(leitura(ritmo, agora(), total)));
      tela2 = onde.telas();
    }
    function aCadaSegundo() {
      tique = null;
      if (tela2 !== onde.telas()) return;
      escrever2();
      tique = setTimeout(aCadaSegundo, TIQUE_MS);
    }
    function avancou(feito, totalDado) {
      pararContagem();
      total = totalDado > 0 ? totalDado : 0;
      ritmo = anotar(ritmo, agora(), feito);
      escrever2();
      if (!tique) tique = setTimeout(aCadaSegundo, TIQUE_MS);
    }
    function esperando(segundos2, texto) {
      pararContagem();
      pararTique();
      ritmo = novoRitmo();
      onde.mostrarRitmo(null);
      const dono = onde.telas();
      const fim = agora() + Math.max(0, segundos2) * 1e3;
      const passo = () => {
        const restam = Math.max(0, Math.ceil((fim - agora()) / 1e3));
        if (!onde.reescrever(dono, texto(restam))) return;
        if (restam > 0) contagem = setTimeout(passo, fim - agora() - (restam - 1) * 1e3);
      };
      if (segundos2 > 0) contagem = setTimeout(passo, fim - agora() - (Math.ceil(segundos2) - 1) * 1e3);
    }
    function esperou(evento, desenhar2) {
      if (evento?.nova_tentativa_em == null) return false;
      const texto = evento.sem_conexao === true ? semConexao : conexaoCaiu;
      const segundos2 = Number(evento.nova_tentativa_em) || 0;
      desenhar2(texto(segundos2));
      esperando(segundos2, texto);
      return true;
    }
    function parou() {
      pararContagem();
      pararTique();
      ritmo = novoRitmo();
      if (tela2 === onde.telas()) onde.mostrarRitmo(null);
    }
    return Object.freeze({ avancou, esperou, parou });
  }

  // ui/desenho/verificacao.js
  var MAIS_LISTADOS = 8;
  var desenhos = 0;
  function escreverTexto(texto) {
    desenhos += 1;
    el.verificarTexto.setAttribute("aria-live", "polite");
    el.verificarTexto.textContent = texto;
    el.verificarPrevisao.hidden = true;
  }
  function definirAcao(acao) {
    el.verificarAcao.onclick = null;
    if (!acao) {
      el.verificarAcao.hidden = true;
      return;
    }
    const [texto, fazer] = acao;
    el.verificarAcao.textContent = texto;
    el.verificarAcao.setAttribute("aria-label", texto);
    el.verificarAcao.hidden = false;
    el.verificarAcao.disabled = false;
    el.verificarAcao.onclick = () => {
      el.verificarAcao.disabled = true;
      fazer();
    };
  }
  function desenharProblemas(problemas) {
    if (!problemas || problemas.length === 0) {
      el.verificarProblemas.replaceChildren();
      el.verificarProblemas.hidden = true;
      return;
    }
    const itens2 = problemas.slice(0, MAIS_LISTADOS).map(({ caminho, motivo }) => {
      const item = document.createElement("li");
      item.textContent = problemaDoArquivo(caminho, motivo);
      return item;
    });
    if (problemas.length > MAIS_LISTADOS) {
      const resto = document.createElement("li");
      resto.textContent = maisProblemas(problemas.length - MAIS_LISTADOS);
      itens2.push(resto);
    }
    el.verificarProblemas.replaceChildren(...itens2);
    el.verificarProblemas.hidden = false;
  }
  function abrirJanelaVerificar() {
    if (!el.janelaVerificar.open) el.janelaVerificar.showModal();
  }
  function fecharJanelaVerificar() {
    if (el.janelaVerificar.open) el.janelaVerificar.close();
  }
  function janelaVerificarAberta() {
    return el.janelaVerificar.open;
  }
  function telaVerificar({ texto, fracao = null, problemas = null, acao = null, fechar = FECHAR, erro = false }) {
    escreverTexto(texto);
    el.verificarTexto.classList.toggle("erro", erro);
    el.verificarProgresso.hidden = fracao === null;
    if (fracao !== null) desenharBarra(el.verificarProgresso, el.verificarBarra, percentual(fracao));
    desenharProblemas(problemas);
    definirAcao(acao);
    el.verificarFechar.textContent = fechar;
    el.verificarFechar.setAttribute("aria-label", fechar);
    if (acao) el.verificarAcao.focus();
    else el.verificarFechar.focus();
  }
  function progressoVerificar(texto, fracao) {
    escreverTexto(texto);
    el.verificarProgresso.hidden = false;
    desenharBarra(el.verificarProgresso, el.verificarBarra, percentual(fracao));
  }
  var VERIFICAR = Object.freeze({
    telas: () => desenhos,
    reescrever(tela2, texto) {
      if (tela2 !== desenhos) return false;
      el.verificarTexto.setAttribute("aria-live", "off");
      el.verificarTexto.textContent = texto;
      return true;
    },
    mostrarRitmo(texto) {
      el.verificarPrevisao.textContent = texto ?? "";
      el.verificarPrevisao.hidden = !texto;
    }
  });
  function ligarJanelaVerificar(aoFechar) {
    el.verificarFechar.addEventListener("click", fecharJanelaVerificar);
    el.verificarX.addEventListener("click", fecharJanelaVerificar);
    el.janelaVerificar.addEventListener("close", () => {
      aoFechar();
      el.ajustes.focus();
    });
  }

  // ui/fluxos/verificacao.js
  var transferencia = acompanharTransferencia(VERIFICAR);
  var vez = 0;
  var rodando = null;
  function mbDoReparo(bytes) {
    return mbDecimal(Math.max(Number(bytes) || 0, 104858));
  }
  function paraTela(problema) {
    return { caminho: String(problema?.caminho), motivo: MOTIVO[problema?.motivo] ?? String(problema?.motivo) };
  }
  function instalarDeNovo() {
    fecharJanelaVerificar();
    instalarCliente(async () => {
      if (logado()) await atualizar();
      else pedirLogin();
    });
  }
  function falhou(erro, deNovo, textoDaFalha, cancelado) {
    if (erro?.codigo === "cancelado") {
      telaVerificar({ texto: cancelado, acao: [TENTAR_DE_NOVO, deNovo] });
    } else if (erro?.codigo === "sem_registro" || erro?.codigo === "reinstalar") {
      telaVerificar({ texto: explicar(erro), acao: [INSTALAR_DE_NOVO, instalarDeNovo], erro: true });
    } else {
      telaVerificar({ texto: textoDaFalha(explicar(erro)), acao: [TENTAR_DE_NOVO, deNovo], erro: true });
    }
  }
  async function executar(tipo, comando, primeiraTela, aoResponder, textoDaFalha, cancelado, deNovo) {
    const esta = ++vez;
    rodando = tipo;
    esquecerPassos();
    transferencia.parou();
    telaVerificar({ texto: primeiraTela, fracao: 0, fechar: CANCELAR });
    let fim;
    try {
      fim = { resposta: await chamar(comando) };
    } catch (erro) {
      fim = { erro };
    }
    transferencia.parou();
    if (esta !== vez) return;
    rodando = null;
    if ("erro" in fim) falhou(fim.erro, deNovo, textoDaFalha, cancelado);
    else aoResponder(fim.resposta);
  }
  function verificar() {
    return executar(
      "verificando",
      "verificar_cliente",
      CONFERINDO_ARQUIVOS,
      (resposta) => {
        const problemas = Array.isArray(resposta?.problemas) ? resposta.problemas : [];
        if (problemas.length === 0) {
          telaVerificar({ texto: tudoCerto(Number(resposta?.arquivos) || 0) });
          return;
        }
        telaVerificar({
          texto: comProblema(problemas.length, mbDoReparo(resposta?.baixar)),
          problemas: problemas.map(paraTela),
          acao: [REPARAR, reparar]
        });
      },
      verificacaoFalhou,
      VERIFICACAO_CANCELADA,
      verificar
    );
  }
  function reparar() {
    return executar(
      "reparando",
      "reparar_cliente",
      PREPARANDO_REPARO,
      () => telaVerificar({ texto: REPARO_CONCLUIDO }),
      reparoParou,
      REPARO_CANCELADO,
      reparar
    );
  }
  async function abrirVerificacao() {
    fecharMenu();
    abrirJanelaVerificar();
    await verificar();
  }
  function progressoVerificacao(evento) {
    if (rodando !== "verificando" || !janelaVerificarAberta()) return;
    const { feito, total, fracao } = lerProgresso(evento);
    progressoVerificar(conferindoArquivos(Math.round(fracao * 100)), fracao);
    anunciarPasso("verificacao", fracao, verificacaoConcluida);
  }
  function progressoReparo(evento) {
    if (rodando !== "reparando" || !janelaVerificarAberta()) return;
    const { feito, total, fracao } = lerProgresso(evento);
    if (transferencia.esperou(evento, (texto) => progressoVerificar(texto, fracao))) return;
    progressoVerificar(reparando(mbDecimal(feito), mbDecimal(total)), fracao);
    transferencia.avancou(feito, total);
    anunciarPasso("reparando", fracao, reparoConcluido);
  }
  function ligarVerificacao() {
    ligarJanelaVerificar(() => {
      transferencia.parou();
      if (!rodando) return;
      rodando = null;
      vez++;
      chamar("cancelar_instalacao").catch(() => {
      });
    });
  }

  // ui/fluxos/instalacao.js
  var transferencia2 = acompanharTransferencia();
  async function instalarCliente(seguir) {
    esquecerPassos();
    transferencia2.parou();
    progresso(PREPARANDO_DOWNLOAD, 0, [CANCELAR, () => chamar("cancelar_instalacao")]);
    try {
      await chamar("instalar_cliente");
    } catch (erro) {
      transferencia2.parou();
      const repetir = () => instalarCliente(seguir);
      if (erro?.codigo === "cancelado") {
        perguntar(DOWNLOAD_PAUSADO, [CONTINUAR, repetir], FECHAR2);
      } else {
        perguntar(instalacaoParou(explicar(erro)), [TENTAR_DE_NOVO, repetir], FECHAR2, true);
      }
      return;
    }
    transferencia2.parou();
    await seguir();
  }
  function progressoInstalacao(evento) {
    const { feito, total, fracao } = lerProgresso(evento);
    switch (evento?.fase) {
      case "baixando":
        if (!transferencia2.esperou(evento, (texto) => progresso(texto, fracao))) {
          progresso(baixando(mbInteiro(feito), mbInteiro(total)), fracao);
          transferencia2.avancou(feito, total);
          anunciarPasso("baixando", fracao, downloadConcluido);
        }
        break;
      case "conferindo":
        transferencia2.parou();
        progresso(CONFERINDO, 1);
        anunciarPasso("conferindo", 1, () => CONFERINDO);
        break;
      case "extraindo":
        transferencia2.parou();
        progresso(instalando(Math.round(fracao * 100)), fracao);
        anunciarPasso("extraindo", fracao, instalacaoConcluida);
        break;
      case "reparando":
        progressoReparo(evento);
        break;
      default:
        transferencia2.parou();
        break;
    }
  }

  // ui/fluxos/jogo.js
  var FECHOU_AO_ABRIR_MS = 2e4;
  var abriuEm = null;
  async function abrirJogo(estado) {
    mudarAbrindo(true);
    ocupado(estado?.estado === "reconexao" ? ABRINDO_RECONEXAO : ABRINDO_JOGO);
    try {
      await chamar("abrir_jogo");
    } catch (erro) {
      mudarAbrindo(false);
      const deNovo = [TENTAR_DE_NOVO, () => atualizar(true)];
      if (sessaoAcabou(erro)) {
        pedirLogin(SESSAO_ACABOU);
      } else if (erro?.codigo === "sem_cliente") {
        await instalarCliente(() => atualizar(true));
      } else if (erro?.codigo === "jogo_aberto") {
        perguntar(JOGO_JA_ABERTO, deNovo, FECHAR2);
      } else {
        perguntar(jogoNaoAbriu(explicar(erro)), deNovo, FECHAR2, true);
      }
      return;
    }
    abriuEm = performance.now();
    mudarEstadoFila("jogo");
    perguntar(JOGO_ABRINDO, FECHAR2, null);
  }
  function jogoFechou(evento) {
    if (estadoFila !== "jogo") return;
    const conectou = evento?.conectou === true;
    const saiu = evento?.saiu === true;
    mudarAbrindo(false);
    mudarEstadoFila(saiu ? "fora" : conectou ? "reconexao" : null);
    const cedo = abriuEm !== null && performance.now() - abriuEm < FECHOU_AO_ABRIR_MS;
    const verificar2 = cedo ? [VERIFICAR_ARQUIVOS, abrirVerificacao] : null;
    if (conectou) {
      perguntar(JOGO_FECHOU_COM_VAGA, [VOLTAR_AO_CASTELO, () => atualizar(true)], FECHAR2, false, verificar2);
    } else if (saiu) {
      perguntar(JOGO_FECHOU_VAGA_LIBERADA, [ENTRAR_NA_FILA, entrarNaFila], FECHAR2, false, verificar2);
    } else {
      perguntar(JOGO_FECHOU, [ATUALIZAR, () => atualizar()], FECHAR2, false, verificar2);
    }
  }

  // ui/fluxos/previsao.js
  var JANELA_MS2 = 10 * 60 * 1e3;
  var MINIMO_MS = 2 * 60 * 1e3;
  var PARADA_MS = 5 * 60 * 1e3;
  var REVER_MS = 15 * 1e3;
  var amostras = [];
  var tela = -1;
  var relogio = null;
  function estimarMinutos(lista, agora2) {
    const recentes = lista.filter((a) => agora2 - a.t <= JANELA_MS2);
    if (recentes.length < 3) return null;
    const primeira = recentes[0];
    const ultima = recentes[recentes.length - 1];
    const decorrido = agora2 - primeira.t;
    if (decorrido < MINIMO_MS || agora2 - ultima.t >= PARADA_MS) return null;
    const caiu = primeira.posicao - ultima.posicao;
    return ultima.posicao * decorrido / caiu / 6e4;
  }
  function desenhar() {
    if (estadoFila !== "aguardando" || telasDesenhadas !== tela) {
      clearInterval(relogio);
      relogio = null;
      return;
    }
    const minutos = estimarMinutos(amostras, Date.now());
    mostrarPrevisao(minutos === null ? null : previsao(minutos < 1 ? 0 : Math.round(minutos)));
  }
  function preverEspera(posicao, continua) {
    const agora2 = Date.now();
    const ultima = amostras[amostras.length - 1];
    if (!continua || posicao === null || !ultima || posicao > ultima.posicao) {
      amostras = posicao === null ? [] : [{ t: agora2, posicao }];
    } else if (posicao < ultima.posicao) {
      amostras.push({ t: agora2, posicao });
      amostras = amostras.filter((a) => agora2 - a.t <= JANELA_MS2);
    }
    tela = telasDesenhadas;
    desenhar();
    relogio ??= setInterval(desenhar, REVER_MS);
  }

  // ui/fluxos/fila.js
  async function onFila(estado, abrir = false, doSeguidor = false) {
    if (abrindo || !estado || typeof estado !== "object") return;
    const anterior = estadoFila;
    mudarEstadoFila(textoCheio(estado.estado) ? estado.estado : null);
    switch (estado.estado) {
      case "aguardando": {
        const posicao = Number(estado.posicao) > 0 ? estado.posicao : null;
        let anuncio;
        if (anterior === "aguardando") anuncio = posicao !== null && posicao !== posicaoFila ? posicaoNaFila(posicao) : null;
        definirPosicaoFila(posicao);
        ocupado(naFila(posicao), [SAIR_DA_FILA, sairDaFila], anuncio);
        preverEspera(posicao, anterior === "aguardando");
        if (!doSeguidor || !seguindoFila) seguirFila();
        return;
      }
      case "reservada":
      case "reconexao":
        pararFila();
        if (abrir || estado.estado === "reservada" && anterior === "aguardando") {
          avisar("vez");
          await abrirJogo(estado);
        } else {
          oferecerVaga(estado);
        }
        return;
      case "conectando":
      case "conectado":
        pararFila();
        perguntar(NO_CASTELO, [ATUALIZAR, () => atualizar()], FECHAR2);
        return;
      default:
        pararFila();
        if (doSeguidor && estado.estado === "fora" && anterior === "aguardando") avisar("fora");
        perguntar(
          estado.motivo === "removida" ? REMOVIDO_DA_FILA : FORA_DA_FILA,
          [ENTRAR_NA_FILA, entrarNaFila],
          FECHAR2
        );
    }
  }
  function seguirFila() {
    definirSeguindoFila(true);
    chamar("acompanhar_fila").catch(() => {
    });
  }
  function pararFila() {
    definirSeguindoFila(false);
    chamar("parar_fila").catch(() => {
    });
  }
  function oferecerVaga(estado) {
    const frase = fraseDoServidor();
    const onde = frase ? noServidor(frase) : "";
    const dica = servidores.length > 1 ? DICA_TROCA : "";
    const reconexao = estado.estado === "reconexao";
    perguntar(
      (reconexao ? vagaGuardada(onde) : vagaSaiu(onde)) + dica,
      [reconexao ? VOLTAR_AO_CASTELO : ENTRAR_NO_CASTELO, () => abrirJogo(estado)],
      [LIBERAR_A_VAGA, sairDaFila]
    );
  }
  async function entrarNaFila() {
    ocupado(ENTRANDO_NA_FILA);
    let estado;
    try {
      estado = await chamar("entrar_na_fila");
    } catch (erro) {
      if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
      else if (erro?.status >= 400) perguntar(explicar(erro), [ATUALIZAR, () => atualizar()], FECHAR2, true);
      else perguntar(filaFalhou(explicar(erro)), [TENTAR_DE_NOVO, entrarNaFila], FECHAR2, true);
      return;
    }
    if (!estado || typeof estado !== "object") await atualizar();
    else await onFila(estado);
  }
  async function sairDaFila() {
    ocupado(SAINDO_DA_FILA);
    definirSeguindoFila(false);
    let estado;
    try {
      estado = await chamar("sair_da_fila");
    } catch (erro) {
      if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
      else perguntar(saidaFalhou(explicar(erro)), [ATUALIZAR, () => atualizar()], FECHAR2, true);
      return;
    }
    if (!estado || typeof estado !== "object") await atualizar();
    else await onFila(estado);
  }

  // ui/fluxos/situacao.js
  function nomeDaConta(conta2) {
    const candidatos = [conta2?.discord?.usuario, conta2?.discordUsuario, conta2?.usuario];
    return candidatos.find(textoCheio) ?? null;
  }
  async function atualizar(abrir = false) {
    ocupado(CONSULTANDO);
    let situacao;
    try {
      situacao = await chamar("situacao");
    } catch (erro) {
      if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
      else perguntar(situacaoFalhou(explicar(erro)), [TENTAR_DE_NOVO, () => atualizar()], FECHAR2, true);
      return;
    }
    const s = situacao && typeof situacao === "object" ? situacao : {};
    if (textoCheio(s.site)) definirSite(s.site);
    receberServidores(s.servidores, s.servidor);
    mostrarConta2(nomeDaConta(s.conta));
    if (s.jogar?.pode === true) {
      await onFila(s.fila && typeof s.fila === "object" ? s.fila : { estado: "fora" }, abrir);
    } else {
      naoPode(s);
    }
  }
  function textoDaMatricula(matricula) {
    const texto = Object.hasOwn(ANALISE, matricula?.analise) ? ANALISE[matricula.analise] : null;
    if (texto) return texto;
    if (matricula?.ficha?.status === "rascunho" && textoCheio(matricula?.ficha?.mensagemStaff)) {
      return FICHA_COM_AJUSTE;
    }
    return TERMINE_A_MATRICULA;
  }
  function naoPode(situacao) {
    const jogar = situacao.jogar ?? {};
    if (jogar.motivo === "bloqueada") {
      perguntar(textoCheio(jogar.mensagem) ? jogar.mensagem : CONTA_BLOQUEADA, FECHAR2, null, true);
      return;
    }
    let texto = textoCheio(jogar.mensagem) ? jogar.mensagem : NAO_PODE;
    if (jogar.motivo === "matricula_pendente") texto = textoDaMatricula(situacao.matricula);
    const deNovo = [ATUALIZAR, () => atualizar()];
    const abrirSite = async () => {
      try {
        await chamar("abrir_site", { url: site });
      } catch (erro) {
        perguntar(explicar(erro), [ABRIR_O_SITE, abrirSite], deNovo, true);
      }
    };
    perguntar(texto, [ABRIR_O_SITE, abrirSite], deNovo);
  }

  // ui/fluxos/status.js
  var INTERVALO_STATUS = 3e4;
  function vigiarStatus() {
    lerStatus();
    setInterval(lerStatus, INTERVALO_STATUS);
  }
  async function lerStatus() {
    let resposta;
    try {
      resposta = await chamar("status_servidor");
      if (!resposta || typeof resposta !== "object") throw new Error("status sem corpo");
    } catch {
      desenharStatusIndisponivel();
      return;
    }
    if (typeof resposta.servidor === "string" && resposta.servidor !== servidorAtual) return;
    const online = resposta.online === true;
    const partes = [online ? ONLINE : OFFLINE];
    if (resposta.jogadores != null) partes.push(jogadores(resposta.jogadores, resposta.maximo));
    if (resposta.ping_ms != null) partes.push(ping(resposta.ping_ms));
    let texto = partes.join(SEPARADOR);
    if (servidores.length > 1 && servidorAtual !== "principal") texto = statusDeTeste(texto);
    desenharStatus(online, texto, typeof resposta.endereco === "string" ? resposta.endereco : "");
  }

  // ui/fluxos/servidores.js
  function aplicarTrava() {
    const livre = !abrindo && [null, "fora", "reservada", "reconexao"].includes(estadoFila);
    travarServidores(livre, servidorAtual);
  }
  function mudarEstadoFila(estado) {
    definirEstadoFila(estado);
    aplicarTrava();
  }
  function mudarAbrindo(valor) {
    definirAbrindo(valor);
    aplicarTrava();
  }
  function receberServidores(lista, atual) {
    guardarServidores(Array.isArray(lista) ? lista : []);
    const dado = textoCheio(atual);
    const mudou = dado && atual !== servidorAtual;
    if (dado) definirServidorAtual(atual);
    const botoes = servidores.map((entrada) => ({
      id: String(entrada?.id),
      texto: entrada?.teste === true ? SERVIDOR_TESTE : SERVIDOR_CASTELO,
      dica: dicaDoServidor(entrada?.nome, entrada?.host, entrada?.porta),
      teste: entrada?.teste === true
    }));
    desenharServidores(botoes, escolherServidor);
    aplicarTrava();
    if (mudou) lerStatus();
  }
  async function escolherServidor(id) {
    if (id === servidorAtual) return;
    try {
      if (estadoFila === "reservada" || estadoFila === "reconexao") {
        ocupado(LIBERANDO_A_VAGA);
        const estado = await chamar("sair_da_fila");
        mudarEstadoFila(textoCheio(estado?.estado) ? estado.estado : null);
      }
      await chamar("escolher_servidor", { id });
    } catch (erro) {
      if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
      else perguntar(explicar(erro), [ATUALIZAR, () => atualizar()], null, true);
      return;
    }
    definirServidorAtual(id);
    aplicarTrava();
    lerStatus();
    await atualizar();
  }
  function fraseDoServidor() {
    if (servidores.length < 2) return "";
    const atual = servidores.find((entrada) => entrada?.id === servidorAtual);
    return atual?.teste === true ? FRASE_TESTE : FRASE_PRINCIPAL;
  }

  // ui/fluxos/conta.js
  function pedirLogin(motivo) {
    if (motivo === SESSAO_ACABOU) avisar("sessao");
    mostrarConta2(null);
    apagarServidores();
    mudarEstadoFila(null);
    perguntar(pedidoDeLogin(motivo), [ENTRAR_COM_DISCORD, entrar], FECHAR2);
  }
  async function entrar() {
    ocupado(NO_NAVEGADOR, [CANCELAR, () => chamar("cancelar_login")]);
    try {
      await chamar("entrar_com_discord");
    } catch (erro) {
      if (erro?.codigo === "cancelado") pedirLogin();
      else perguntar(loginFalhou(explicar(erro)), [TENTAR_DE_NOVO, entrar], FECHAR2, true);
      return;
    }
    await atualizar();
  }
  async function trocar() {
    ocupado(SAINDO_DA_CONTA);
    try {
      await chamar("trocar_conta");
    } catch {
    }
    pedirLogin();
  }

  // ui/fluxos/crash.js
  function paraTela2(crash) {
    return {
      id: String(crash?.id),
      nome: nomeDoCrash(crash),
      erro: textoCheio(crash?.erro) ? crash.erro : null,
      enviado: crash?.enviado === true
    };
  }
  function atualizarBotaoEnviar() {
    atualizarEnviar(logado());
  }
  async function abrirCrash() {
    fecharMenu();
    const abertura = novaAberturaCrash();
    abrirDialogo();
    let lista;
    try {
      lista = await chamar("crashes");
    } catch (erro) {
      if (abertura !== aberturaCrash) return;
      textoDoCrash(crashesIlegiveis(explicar(erro)));
      return;
    }
    if (abertura !== aberturaCrash) return;
    if (!Array.isArray(lista) || lista.length === 0) {
      textoDoCrash(SEM_CRASHES);
      return;
    }
    textoDoCrash(MARQUE_CRASHES);
    guardarCrashes(lista.map(paraTela2));
    const inicial = Math.max(0, lista.findIndex((crash) => crash?.enviado !== true));
    mostrarCrashes(crashes, inicial, atualizarBotaoEnviar);
    atualizarBotaoEnviar();
    if (!logado()) avisoCrash(ENTRE_PARA_ENVIAR, "erro");
    focarCrash(inicial);
  }
  function travar(travado) {
    definirEnviandoCrash(travado);
    travarDialogo(travado);
  }
  async function enviarCrash() {
    const marcados = crashesMarcados();
    if (marcados.length === 0 || enviandoCrash) return;
    const n = marcados.length;
    travar(true);
    mostrarBarraDeEnvio(true);
    barraDeEnvio(0);
    let novos = 0;
    let repetidos = 0;
    for (let i = 1; i <= n; i++) {
      const indice = marcados[i - 1];
      definirLoteCrash(i, n);
      avisoCrash(juntando(i, n), null);
      try {
        const repetido = await chamar("enviar_crash", { id: crashes[indice].id, nota: notaDoCrash() });
        if (repetido === true) repetidos++;
        else novos++;
        marcarEnviado(indice);
      } catch (erro) {
        travar(false);
        mostrarBarraDeEnvio(false);
        atualizarBotaoEnviar();
        const prefixo = enviados(novos + repetidos, n);
        if (sessaoAcabou(erro)) {
          desativarEnviar();
          avisoCrash(`${prefixo}${SESSAO_ACABOU_NO_ENVIO}`, "erro");
          pedirLogin(SESSAO_ACABOU);
        } else {
          avisoCrash(`${prefixo}${naoFoi(crashes[indice].nome, n)}${explicar(erro)}`, "erro");
        }
        desmarcarCrashes(marcados.slice(0, i - 1));
        atualizarBotaoEnviar();
        return;
      }
    }
    travar(false);
    mostrarBarraDeEnvio(false);
    let texto;
    if (n === 1) texto = repetidos === 1 ? CRASH_REPETIDO : CRASH_ENVIADO;
    else texto = loteEnviado(n, repetidos);
    avisoCrash(texto, "ok");
    concluirEnvio();
  }
  function progressoCrash(evento) {
    const { feito, total, fracao: fatia } = lerProgresso(evento);
    const i = crashAtual;
    const n = crashTotal;
    barraDeEnvio(percentual((Math.max(i, 1) - 1 + fatia) / Math.max(n, 1)));
    const qual = qualCrash(i, n);
    if (feito >= total) avisoCrash(esperandoConfirmacao(qual), null);
    else avisoCrash(enviando(qual, mbDecimal(feito), mbDecimal(total)), null);
  }
  function fechamentoRecusado() {
    return enviandoCrash;
  }

  // ui/fluxos/diagnostico.js
  async function copiarDiagnostico() {
    fecharMenuNoBotao();
    avisarNoRelato(COPIANDO_DIAGNOSTICO);
    try {
      await copiar(await chamar("diagnostico"));
      avisarNoRelato(DIAGNOSTICO_COPIADO);
      anunciar(DIAGNOSTICO_COPIADO);
    } catch (erro) {
      const texto = diagnosticoNaoCopiado(explicar(erro));
      avisarNoRelato(texto, 1e4);
      anunciarErro(texto);
    }
  }

  // ui/fluxos/atualizacao.js
  var transferencia3 = acompanharTransferencia();
  async function atualizarLauncher(seguir) {
    let nova = null;
    try {
      nova = await chamar("verificar_atualizacao");
    } catch {
      nova = null;
    }
    if (!nova) return seguir();
    esquecerPassos();
    progresso(atualizandoPara(nova.versao), 0, null);
    try {
      await chamar("instalar_atualizacao");
    } catch (erro) {
      transferencia3.parou();
      perguntar(atualizacaoFalhou(explicar(erro)), [CONTINUAR, seguir], null, true);
    }
  }
  function progressoAtualizacao(evento) {
    const { feito, total, fracao } = lerProgresso(evento);
    if (transferencia3.esperou(evento, (texto) => progresso(texto, fracao, null))) return;
    if (total > 0) {
      progresso(atualizando(mbDecimal(feito), mbDecimal(total)), fracao, null);
      anunciarPasso("atualizacao", fracao, atualizacaoConcluida);
    } else progresso(PREPARANDO_A_POCAO, 0, null);
    transferencia3.avancou(feito, total);
  }

  // ui/fluxos/navegador.js
  var AVISO_MS = 1e4;
  function enderecoDaFalha(erro, reserva) {
    const achado = /Abra este endereço: (\S+)\s*$/.exec(typeof erro?.mensagem === "string" ? erro.mensagem : "");
    return achado ? achado[1] : reserva;
  }
  function avisar2(texto) {
    avisarNoRelato(texto, AVISO_MS);
    anunciarErro(texto);
  }
  async function abrirNoNavegador(comando, args = {}, reserva = null) {
    try {
      await chamar(comando, args);
      return;
    } catch (erro) {
      if (erro?.codigo === "endereco") return;
      const endereco = enderecoDaFalha(erro, reserva);
      if (!endereco) {
        avisar2(explicar(erro));
        return;
      }
      try {
        await copiar(endereco);
        avisar2(NAVEGADOR_NAO_ABRIU);
      } catch {
        avisar2(explicar(erro));
      }
    }
  }

  // ui/lembranca.js
  var NOTICIAS_VISTAS = "morvala.noticias-vistas";
  var MAXIMO = 200;
  function ler(chave) {
    try {
      const valor = JSON.parse(window.localStorage.getItem(chave) ?? "null");
      return Array.isArray(valor) ? valor.filter((v) => typeof v === "string") : [];
    } catch {
      return [];
    }
  }
  function gravar(chave, valor) {
    try {
      window.localStorage.setItem(chave, JSON.stringify(valor));
    } catch {
    }
  }
  function noticiasVistas() {
    return ler(NOTICIAS_VISTAS);
  }
  function lembrarNoticiasVistas(chaves) {
    const todas = [.../* @__PURE__ */ new Set([...chaves, ...ler(NOTICIAS_VISTAS)])].slice(0, MAXIMO);
    gravar(NOTICIAS_VISTAS, todas);
  }

  // ui/fluxos/noticias.js
  var chavesCarregadas = [];
  function chaveDaNoticia(item) {
    return textoCheio(item?.url) ? item.url : `${item?.data ?? ""}|${item?.titulo ?? ""}`;
  }
  function noticiasAbertas() {
    if (chavesCarregadas.length > 0) lembrarNoticiasVistas(chavesCarregadas);
    desenharNovas(0);
  }
  function abrirNoSite(url) {
    abrirNoNavegador("abrir_site", { url }, url);
  }
  function abrirDestaque() {
    if (urlDestaque) abrirNoSite(urlDestaque);
  }
  function paraTela3(item) {
    return {
      categoria: textoCheio(item?.categoria) ? item.categoria : CATEGORIA_PADRAO,
      data: dataCurta(item?.data),
      titulo: item?.titulo ?? "",
      resumo: item?.resumo ?? "",
      url: textoCheio(item?.url) ? item.url : null
    };
  }
  async function carregarNoticias() {
    let lista;
    try {
      lista = await chamar("noticias");
    } catch {
      lista = [];
    }
    if (!Array.isArray(lista)) lista = [];
    desenharNoticias(lista.map(paraTela3), abrirNoSite);
    chavesCarregadas = lista.map(chaveDaNoticia);
    const vistas = new Set(noticiasVistas());
    desenharNovas(chavesCarregadas.filter((chave) => !vistas.has(chave)).length);
    const primeira = lista[0];
    if (!primeira) return;
    definirUrlDestaque(textoCheio(primeira.url) ? primeira.url : null);
    desenharDestaque(
      ultimaNoticia(dataCurta(primeira.data)),
      primeira.titulo ?? "",
      primeira.resumo ?? "",
      urlDestaque !== null
    );
  }

  // ui/fluxos/inicio.js
  function falhaAoIniciar2(erro) {
    perguntar(falhaAoIniciar(explicar(erro)), FECHAR2, null, true);
  }
  async function iniciar() {
    try {
      const dados = await chamar("info");
      if (textoCheio(dados?.site)) definirSite(dados.site);
      escreverVersao(linhaDaVersao(dados?.nome, dados?.versao));
      ligarTrocarConta(trocar);
      ligarDiscord(() => abrirNoNavegador("abrir_discord"));
      await ouvir("fila", (estado) => onFila(estado, false, true));
      await ouvir("jogo-fechou", jogoFechou);
      await ouvir("sessao-encerrada", () => pedirLogin(SESSAO_ACABOU));
      await ouvir("instalacao", progressoInstalacao);
      await ouvir("atualizacao", progressoAtualizacao);
      await ouvir("crash-envio", progressoCrash);
      await ouvir("verificacao", progressoVerificacao);
      vigiarStatus();
      carregarNoticias();
      ocupado(PROCURANDO_ATUALIZACAO);
      await atualizarLauncher(verificarCliente);
    } catch (erro) {
      falhaAoIniciar2(erro);
    }
  }
  async function verificarCliente() {
    try {
      if (await chamar("cliente_instalado")) await verificarConta();
      else await instalarCliente(verificarConta);
    } catch (erro) {
      falhaAoIniciar2(erro);
    }
  }
  async function verificarConta() {
    try {
      if (await chamar("tem_conta")) await atualizar();
      else pedirLogin();
    } catch (erro) {
      falhaAoIniciar2(erro);
    }
  }

  // ui/pagina.js
  ligarAbas(noticiasAbertas);
  ligarFoco();
  ligarDestaque(abrirDestaque);
  ligarMenu(abrirCrash, copiarDiagnostico, abrirVerificacao);
  ligarDialogo(enviarCrash, fechamentoRecusado);
  ligarVerificacao();
  iniciar();
  animarCena();
})();
