#!/usr/bin/python3
"""The launcher's page through the accessibility bus, as a screen reader reaches it.

Finds the primary button of the action column by its role and accessible name in the tree the
window exposes over AT-SPI, activates it through its Action interface (no pointer, no key), and
waits for the page to react: the install it asks for creates the data folder's download folder
again, which the test removed beforehand.

    atspi_primario.py <button name> <data folder> <seconds>
"""
import os
import shutil
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

nome_do_botao, dados, segundos = sys.argv[1], sys.argv[2], float(sys.argv[3])


def filhos(no):
    for i in range(no.get_child_count()):
        filho = no.get_child_at_index(i)
        if filho is not None:
            yield filho


def procurar(no, papel, nome, profundidade=0):
    if profundidade > 60:
        return None
    try:
        if no.get_role() == papel and no.get_name() == nome and no.get_state_set().contains(Atspi.StateType.SHOWING):
            return no
        for filho in filhos(no):
            achado = procurar(filho, papel, nome, profundidade + 1)
            if achado is not None:
                return achado
    except gi.repository.GLib.Error:
        pass  # a node that went away while the tree was being read
    return None


def arvore(no, recuo=0, linhas=None):
    linhas = [] if linhas is None else linhas
    if recuo > 40:
        return linhas
    try:
        linhas.append(f"{'  ' * recuo}{no.get_role_name()} {no.get_name()!r}")
        for filho in filhos(no):
            arvore(filho, recuo + 1, linhas)
    except gi.repository.GLib.Error:
        pass
    return linhas


def aplicacoes():
    return list(filhos(Atspi.get_desktop(0)))


def esperar(condicao, prazo, o_que):
    fim = time.monotonic() + prazo
    while time.monotonic() < fim:
        valor = condicao()
        if valor:
            return valor
        time.sleep(0.25)
    falhar(f"{o_que} não apareceu em {prazo:.0f} s")


def falhar(motivo):
    print(f"FAIL: {motivo}", file=sys.stderr)
    for app in aplicacoes():
        print("\n".join(arvore(app)), file=sys.stderr)
    sys.exit(1)


Atspi.init()
botao = esperar(
    lambda: next((b for a in aplicacoes() if (b := procurar(a, Atspi.Role.PUSH_BUTTON, nome_do_botao))), None),
    segundos,
    f'o botão "{nome_do_botao}" na árvore de acessibilidade',
)
print(f'ok: botão "{nome_do_botao}" achado pelo papel e pelo nome')

downloads = os.path.join(dados, "download")
shutil.rmtree(downloads, ignore_errors=True)
# the button is its own Action interface; its first action is the press
if botao.get_n_actions() < 1:
    falhar(f'o botão "{nome_do_botao}" não oferece ação')
if not botao.do_action(0):
    falhar("a ação do botão foi recusada")
print("ok: botão acionado pela interface de acessibilidade")
esperar(lambda: os.path.isdir(downloads), segundos, "a pasta de download de uma nova instalação")
print("ok: a página reagiu e pediu a instalação de novo")
