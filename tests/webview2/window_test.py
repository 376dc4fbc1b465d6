#!/usr/bin/env python3
"""The real morvala.exe under Wine, its window hosting the stand-in WebView2 runtime (standin.h).

Each case starts the launcher from a folder holding it and the stand-in WebView2Loader.dll, with
a working folder of its own (holding a DLL that must never be loaded from there), plays what a
page and a player would do (orders to the stand-in, the window probe from outside) and checks the
stand-in's record of every call, the window as the probe sees it, the player's messages and the
exit code. Every case also checks that every call came from the window's thread and that the
launcher called nothing the stand-in does not model.

The cases run on a 1280x800 screen; the first position's clamp runs on an 800x600 one. Each
display gets its own Xvfb (started here) and Wine's X11 driver, in the prefix MORVALA_WINEPREFIX.

  window_test.py --launcher morvala.exe --standin WebView2Loader.dll --cwd-probe DLL
                 --probe morvala-window-probe.exe --message-probe morvala-message-probe.exe
                 --headless morvala-headless.exe --artifacts FOLDER [--only NAME...]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
RUN = ROOT / "cmake" / "wine-run.sh"
UI = ROOT / "ui"
BRIDGE = ROOT / "src" / "shell" / "bridge_webview2.js"
POLICY = (ROOT / "src" / "shell" / "content_policy.txt").read_text().strip()
SURFACE = re.search(r"--surface-0:\s*#([0-9a-fA-F]{6});", (UI / "tomo" / "tokens.css").read_text()).group(1).lower()
WAIT = 60  # seconds for anything the launcher should do at once, on a busy machine
PAGE = "morvala://app/index.html"
ENVIRONMENT_MADE = "CreateCoreWebView2EnvironmentWithOptions"  # a record line per environment

# The embedded page's types, by extension (tools/embed_page.cpp gives the same).
TYPES = {
    ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8", ".json": "application/json", ".svg": "image/svg+xml",
    ".png": "image/png", ".jpg": "image/jpeg", ".webp": "image/webp", ".ico": "image/x-icon",
    ".woff2": "font/woff2", ".txt": "text/plain; charset=utf-8",
}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Wine:
    """The prefix, its programs and the probes."""

    def __init__(self, args):
        self.args = args
        self.prefix = Path(os.environ.get("MORVALA_WINEPREFIX", ROOT / "build" / "wine-webview2"))
        self.env = dict(os.environ, MORVALA_WINEPREFIX=str(self.prefix), WINEPREFIX=str(self.prefix),
                        MORVALA_WINE_GRAPHICS="x11")

    def run(self, *command, timeout=WAIT, env=None, stdin=None):
        done = subprocess.run([str(RUN), *map(str, command)], env=env or self.env, input=stdin,
                              capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")

    def prepare(self, browser_record):
        self.run("cmd", "/c", "ver", timeout=300)
        self.run("reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "x11", "/f")
        # No window manager runs: Wine draws the frames itself, so a screenshot shows them.
        self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f")
        # The system browser is the probe, which notes the address it was given.
        command = f'"{windows_path(self.args.probe)}" browser "{windows_path(browser_record)}" "%1"'
        for scheme in ("https", "http"):
            self.run("reg", "add", rf"HKLM\Software\Classes\{scheme}\shell\open\command", "/ve",
                     "/d", command, "/f")
        subprocess.run(["wineserver", "-p"], env=self.env)  # kept up between the cases

    def probe(self, *args):
        code, out, _ = self.run(self.args.probe, *args)
        return code, out.strip()

    def state(self):
        code, out = self.probe("state")
        if code != 0:
            return None
        return {k: v for k, v in (part.split("=", 1) for part in out.split())}

    def restart(self):
        """Whatever a failed step left running in the prefix (a message, a hung launcher) goes."""
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env)
        subprocess.run(["wineserver", "-p"], env=self.env)

    def user(self):
        """The prefix's Windows user (Wine names it after the Unix one)."""
        users = [p.name for p in (self.prefix / "drive_c" / "users").iterdir() if p.name != "Public"]
        check(len(users) == 1, f"the prefix's users: {users}")
        return users[0]

    def local_app_data(self):
        return self.prefix / "drive_c" / "users" / self.user() / "AppData" / "Local"


class Launcher:
    """One run of morvala.exe beside the stand-in."""

    def __init__(self, wine, app, cwd, scenario="", env=None, fresh=True):
        self.wine, self.app = wine, app
        if fresh:
            for stale in ["calls.log", "orders.txt", "script-1.js", "script-2.js", "script-3.js"]:
                (app / stale).unlink(missing_ok=True)
            shutil.rmtree(app / "bodies", ignore_errors=True)
        environment = dict(wine.env, MORVALA_WEBVIEW2_SCENARIO=scenario, **(env or {}))
        self.process = subprocess.Popen([str(RUN), str(app / "morvala.exe")], cwd=cwd, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stderr = ""
        self.code = None

    def log(self):
        try:
            return (self.app / "calls.log").read_text(errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def count(self, pattern):
        """How many record lines match `pattern`."""
        return sum(1 for line in self.log() if re.search(pattern, line))

    def wait_for(self, pattern, after=0, timeout=WAIT):
        """The index of the first record line from `after` on that matches `pattern`."""
        until = time.monotonic() + timeout
        while True:
            lines = self.log()
            for i in range(after, len(lines)):
                if re.search(pattern, lines[i]):
                    return i
            if time.monotonic() > until or self.process.poll() is not None:
                tail = "\n  ".join(lines[-12:])
                raise Failure(f"no record line matching {pattern!r}; the record ends with:\n  {tail}")
            time.sleep(0.05)

    def order(self, text):
        with open(self.app / "orders.txt", "a", encoding="utf-8") as orders:
            orders.write(text + "\n")

    def settle(self, name):
        """Everything ordered before has been carried out; the index of the mark."""
        self.order("mark " + name)
        return self.wait_for("mark " + re.escape(name) + "$")

    def message(self, payload, source=PAGE):
        text = payload if isinstance(payload, str) else json.dumps(payload, ensure_ascii=False)
        self.order(f"message {source} {text}")

    def page_messages(self, after=0):
        """What the launcher posted to the page: (record index, document, message)."""
        found = []
        for i, line in enumerate(self.log()[after:], after):
            m = re.match(r"ui WebView\.PostWebMessageAsJson document=(\S+) (.*)$", line)
            if m:
                found.append((i, m.group(1), json.loads(m.group(2))))
        return found

    def answer(self, call_id, after=0, timeout=WAIT):
        until = time.monotonic() + timeout
        while True:
            for _, document, message in self.page_messages(after):
                if message.get("resposta") == call_id:
                    return message
            if time.monotonic() > until or self.process.poll() is not None:
                raise Failure(f"no answer to call {call_id}")
            time.sleep(0.05)

    def end(self, timeout=WAIT):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"the launcher did not end within {timeout} s")
        self.stderr = err.decode(errors="replace")
        self.code = self.process.returncode
        return self.code

    def kill(self):
        if self.process.poll() is None:
            self.process.terminate()  # wine-run.sh ends the Windows process with it
            try:
                self.process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.communicate()


class Cases:
    def __init__(self, args, work):
        self.args = args
        self.wine = Wine(args)
        self.work = work
        self.app = work / "app"
        self.cwd = work / "cwd"
        self.browser = work / "browser.txt"
        self.artifacts = Path(args.artifacts)
        self.app.mkdir()
        self.cwd.mkdir()
        self.artifacts.mkdir(parents=True, exist_ok=True)
        shutil.copy(args.launcher, self.app / "morvala.exe")
        shutil.copy(args.standin, self.app / "WebView2Loader.dll")
        shutil.copy(args.cwd_probe, self.cwd / "morvala-cwd-probe.dll")
        self.launchers = []
        self.problems = []  # what the case found wrong so far; the case fails with all of them

    def expect(self, condition, message):
        """A check that lets the case go on, so one run names every fault it shows."""
        if not condition:
            self.problems.append(message)

    def step(self, name, action, recover=False):
        """Runs one part of a case; a failure in it is noted and the case goes on (after ending
        what runs, when `recover`)."""
        try:
            action()
        except Failure as error:
            self.problems.append(f"{name}: {error}")
            if recover:
                for launcher in self.launchers:
                    launcher.kill()
                self.launchers = []
                self.wine.restart()

    def start(self, scenario="", env=None, fresh=True):
        """A launcher; `fresh` starts a new record (a second start shares the first's)."""
        if fresh:
            self.audit()
            check(self.wine.probe("gone", "20000")[0] == 0, "an earlier launcher still holds its guard")
        launcher = Launcher(self.wine, self.app, self.cwd, scenario, env, fresh)
        self.launchers.append(launcher)
        return launcher

    def audit(self):
        """What every run holds: every call from the window's thread, nothing unmodelled."""
        path = self.app / "calls.log"
        for line in path.read_text(errors="replace").splitlines() if path.exists() else []:
            check(line.startswith("ui "), f"a call from another thread: {line}")
            check("UNEXPECTED" not in line, f"a call the stand-in does not model: {line}")

    def started(self, scenario="", env=None):
        """A launcher showing the page."""
        launcher = self.start(scenario, env)
        launcher.wait_for(r"^ui document \d+ morvala://app/index\.html bridge=script-1\.js$")
        check(self.wine.probe("wait", "30000")[0] == 0, "the window is not visible")
        return launcher

    def close(self, launcher):
        self.wine.probe("close")
        code = launcher.end()
        check(code == 0, f"closing the window ended the launcher with {code}")
        closes = launcher.count(r"^ui Controller\.Close$")
        check(closes == 1, f"the controller was closed {closes} times")

    def dialog(self, launcher):
        """The player's message, read from its window, then dismissed; the launcher's exit code."""
        until = time.monotonic() + WAIT
        while True:
            code, text, _ = self.wine.run(self.args.message_probe, "ler", "Morvala", "2000")
            if code == 0:
                break
            ended = launcher.process.poll()
            check(ended is None and time.monotonic() < until,
                  f"no message titled Morvala (the launcher {'ended with ' + str(ended) if ended is not None else 'runs'});"
                  " the record ends with:\n  " + "\n  ".join(launcher.log()[-8:]))
        text = text.replace("\r", "").strip()
        state = self.wine.state()
        check(state is None or state["visible"] == "0", f"a window stays behind the message: {state}")
        self.wine.run(self.args.message_probe, "fechar", "Morvala")
        return text, launcher.end()

    def screenshot(self, name, state=None):
        path = self.artifacts / name
        geometry = []
        if state:
            x, y, w, h = state["window"].split(",")
            geometry = ["-crop", f"{w}x{h}+{x}+{y}"]
        subprocess.run(["import", "-window", "root", *geometry, str(path)], check=False)
        return path

    def pixel(self, image, x, y):
        """The colour at (x, y) of a screenshot, as rrggbb."""
        out = subprocess.run(["convert", str(image), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                             capture_output=True, text=True).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out)
        return "".join(f"{int(c):02x}" for c in m.groups()) if m else out

    def finish(self):
        for launcher in self.launchers:
            launcher.kill()
        self.launchers = []
        self.audit()

    # ------------------------------------------------------------------ the cases

    def case_start(self):
        """A whole start: what the window hands the runtime, in order, and a close."""
        launcher = self.started(env={"WINEDEBUG": "-all,fixme+shcore"})
        state = self.wine.state()
        log = launcher.log()
        (self.artifacts / "start.log").write_text("\n".join(log) + "\n")
        self.screenshot("window.png", state)

        def at(pattern):
            for i, line in enumerate(log):
                if re.search(pattern, line):
                    return i
            return None

        def in_order(first, then, message):
            a, b = at(first), at(then)
            self.expect(a is not None and b is not None and a < b, message)

        self.expect(re.search(r"working-folder-dll=not-found", log[0]), f"a DLL was loaded from the working folder: {log[0]}")
        environment = log[at("CreateCoreWebView2EnvironmentWithOptions") or 0]
        self.expect(re.search(r" user-data=C:\\users\\[^\\]+\\AppData\\Local\\Morvala\\WebView2 apartment=sta$", environment),
              f"the environment: {environment}")
        self.expect("ui options arguments=--js-flags=--jitless language=pt-BR target=110.0.1587.40 single-sign-on=0" in log,
              "the options are not the window's")
        self.expect("ui scheme morvala secure=1 authority=1 origins=morvala://app" in log, "the scheme is not the page's")
        for setting in ["AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "IsStatusBarEnabled",
                        "IsZoomControlEnabled", "IsPinchZoomEnabled", "AreBrowserAcceleratorKeysEnabled",
                        "IsPasswordAutosaveEnabled", "IsGeneralAutofillEnabled", "IsSwipeNavigationEnabled",
                        "AreHostObjectsAllowed"]:
            self.expect(f"ui Settings.put_{setting} 0" in log, f"{setting} is not turned off")
            self.expect(f"ui Settings.put_{setting} 1" not in log, f"{setting} is turned on")
        navigate = r"^ui WebView\.Navigate morvala://app/index\.html$"
        in_order(f"Controller.put_DefaultBackgroundColor #ff{SURFACE}$", navigate,
                 "the view's background is not the page's before the page loads")
        in_order(r"WebResourceRequestedFilter morvala://app/\* context=0$", navigate, "no filter for the page's origin")
        for event in ["WebResourceRequested", "WebMessageReceived", "NavigationStarting", "NewWindowRequested",
                      "ContentLoading", "ProcessFailed"]:
            in_order(f"^ui WebView.add_{event}$", navigate, f"no {event} handler before the page")
        in_order(r"^ui script-1\.js added$", navigate, "the page is loaded before the bridge script is in place")
        self.expect((self.app / "script-1.js").read_bytes() == BRIDGE.read_bytes(), "the script added is not bridge_webview2.js")
        in_order(navigate, r"^ui Controller\.MoveFocus 0$", "the keyboard focus is not moved into the page")
        bounds = [line for line in log if line.startswith("ui Controller.put_Bounds ")]
        client = state["client"].split(",")
        self.expect(bounds and bounds[-1] == f"ui Controller.put_Bounds 0,0,{client[0]},{client[1]}",
              f"the view's bounds {bounds[-1:]} are not the client area {state['client']}")
        self.expect(state["client"] == "960,600", f"the client area is {state['client']}, not 960x600")
        self.expect(state["visible"] == "1" and state["focus"] == "MorvalaStandInView", f"the window: {state}")
        self.close(launcher)
        self.expect('SetCurrentProcessExplicitAppUserModelID L"br.com.morvala.launcher"' in launcher.stderr,
              "the process sets no AppUserModelID (Wine's trace: " + launcher.stderr.strip()[:300] + ")")

    def case_page(self):
        """Every embedded file through the resource handler: status, type, policy, exact bytes."""
        launcher = self.started()
        files = sorted(p.relative_to(UI).as_posix() for p in UI.rglob("*") if p.is_file())
        cases = [(f"morvala://app/{f}", 200, UI / f) for f in files]
        cases += [("morvala://app/", 200, UI / "index.html"), ("morvala://app/nao-existe.js", 404, None),
                  ("morvala://app/tomo/", 404, None), ("morvala://app/index.html.br", 404, None)]
        first = len(launcher.log())
        for uri, _, _ in cases:
            launcher.order("request " + uri)
        launcher.settle("requested")
        answered = {}
        for line in launcher.log()[first:]:
            m = re.match(r"ui request (\d+) (\S+) -> status=(\d+) reason=(.*?) bytes=(\d+) headers=(.*)$", line)
            if m:
                answered[m.group(2)] = m.groups()
        for uri, status, source in cases:
            check(uri in answered, f"{uri}: no answer")
            number, _, got_status, reason, size, headers = answered[uri]
            check(int(got_status) == status, f"{uri}: status {got_status}, not {status}")
            if status == 200:
                check(reason == "OK", f"{uri}: reason {reason}")
                expected = (f"Content-Type: {TYPES[source.suffix]} | Content-Security-Policy: {POLICY}"
                            " | X-Content-Type-Options: nosniff")
                check(headers == expected, f"{uri}: headers {headers}")
                body = (self.app / "bodies" / f"{number}.bin").read_bytes()
                check(body == source.read_bytes(), f"{uri}: {len(body)} bytes differ from {source}")
            else:
                check(reason == "Not Found" and size == "0", f"{uri}: {reason}, {size} bytes")
        self.close(launcher)

    def case_bridge(self):
        """Calls answered as the headless shell answers them, copies, events, what gets no answer."""
        calls = [{"id": 1, "cmd": "info"},
                 {"id": 2, "cmd": "abrir_site", "args": {"url": "https://exemplo.invalid/"}},
                 {"id": 3, "cmd": "escolher_servidor", "args": {}}]
        code, out, err = self.wine.run(self.args.headless, stdin="".join(json.dumps(c) + "\n" for c in calls).encode())
        headless = {line["id"]: line for line in map(json.loads, out.splitlines()) if "id" in line}
        check(set(headless) == {1, 2, 3}, f"the headless shell answered {out!r} {err!r}")

        launcher = self.started()
        for call in calls:
            launcher.message(dict(call, id=100 + call["id"]))
        for call in calls:
            answer = launcher.answer(100 + call["id"])
            expected = {k: v for k, v in headless[call["id"]].items() if k != "id"}
            check({k: v for k, v in answer.items() if k != "resposta"} == expected,
                  f"{call['cmd']}: the window answered {answer}, the headless shell {expected}")
        check(headless[2]["ok"] is False and headless[2]["error"]["codigo"] == "endereco", f"abrir_site: {headless[2]}")

        # Nothing the page's bridge would send, or from another origin, gets an answer.
        mark = len(launcher.log())
        launcher.message('{"id": 104, "cmd":')
        launcher.message('"texto"')
        launcher.message({"cmd": "info"})
        launcher.message({"id": -5, "cmd": "info"})
        launcher.message({"id": 105, "cmd": "info"}, source="https://exemplo.invalid/")
        launcher.message({"id": 106, "cmd": "info"}, source="morvala://app.exemplo/index.html")
        launcher.message({"id": 107, "cmd": "info"})
        launcher.answer(107, after=mark)
        unanswered = [m for _, _, m in launcher.page_messages(mark) if m.get("resposta") != 107]
        check(not unanswered, f"answers to calls the page could not have made: {unanswered}")

        # copiar reaches the system clipboard.
        text = "Código: ABC-123 — ação"
        launcher.message({"id": 108, "copiar": text})
        check(launcher.answer(108) == {"resposta": 108, "ok": True, "value": None}, "copiar was not answered")
        check(self.wine.probe("clipboard") == (0, text), f"the clipboard holds {self.wine.probe('clipboard')}")

        # An event the launcher emits reaches the page before the answer emitted after it: the
        # client's digest check on a complete (sparse) download, then its failure.
        data = self.wine.local_app_data() / "Morvala"
        part = data / "download" / "ArcaneMP-4b1f0c8e6a2d.zip.part"
        part.parent.mkdir(parents=True, exist_ok=True)
        with open(part, "wb") as f:
            f.truncate(246833442)
        try:
            mark = len(launcher.log())
            launcher.message({"id": 109, "cmd": "instalar_cliente"})
            answer = launcher.answer(109, after=mark)
        finally:
            part.unlink(missing_ok=True)
        check(answer["ok"] is False and answer["error"]["codigo"] == "instalacao", f"instalar_cliente: {answer}")
        sent = [m for _, _, m in launcher.page_messages(mark)]
        check(sent[0] == {"evento": "instalacao", "dados": {"fase": "conferindo", "feito": 0, "total": 246833442}}
              and sent[-1] == answer, f"the page got {sent} (the digest check needs some 700 MB free on the disk)")

        # The system browser, from the window's thread (abrir_site) and from a blocking job's (the
        # sign-in, whose thread had no COM of its own).
        self.browser.unlink(missing_ok=True)
        launcher.message({"id": 110, "cmd": "abrir_site"})
        check(launcher.answer(110)["ok"] is True, "abrir_site failed")
        launcher.message({"id": 111, "cmd": "entrar_com_discord"})
        until = time.monotonic() + WAIT
        while time.monotonic() < until and len(self.browser.read_text().splitlines() if self.browser.exists() else []) < 2:
            time.sleep(0.1)
        opened = self.browser.read_text().splitlines() if self.browser.exists() else []
        opened.sort()  # the two browsers may note their addresses in either order
        check(len(opened) == 2 and opened[0] == "https://morvala.com.br" and opened[1].startswith("https://morvala.com.br/api/"),
              f"the browser was given {opened}")
        launcher.message({"id": 112, "cmd": "cancelar_login"})
        check(launcher.answer(111)["error"]["codigo"] == "cancelado", "the sign-in did not end cancelled")
        self.close(launcher)

    def case_documents(self):
        """An answer that arrives after the page was loaded again does not reach the new page."""
        launcher = self.started()
        launcher.message({"id": 201, "cmd": "tem_conta"})  # answered from a blocking job
        launcher.order("reload")
        launcher.message({"id": 201, "cmd": "info"})  # the new document's call with the same id
        launcher.message({"id": 202, "cmd": "tem_conta"})
        launcher.answer(202)
        time.sleep(1)  # the old document's job ended with the new one's
        answers = [(d, m) for _, d, m in launcher.page_messages() if m.get("resposta") == 201]
        check(len(answers) == 1 and isinstance(answers[0][1]["value"], dict),
              f"call 201 of the new document was answered {answers}")
        check(answers[0][0] == "2", f"the answer went to document {answers[0][0]}")
        self.close(launcher)

    def case_navigation(self):
        """Only the page's own addresses load; new windows never open."""
        launcher = self.started()
        refused = ["https://exemplo.invalid/fora", "morvala://app.exemplo/index.html", "data:text/html,oi",
                   "file:///C:/windows/win.ini", "morvala://outra/index.html"]
        for uri in refused:
            launcher.order("navigate " + uri)
        launcher.order("navigate morvala://app/index.html#inicio")
        for uri in ["https://exemplo.invalid/janela", PAGE]:
            launcher.order("new-window " + uri)
        launcher.settle("navigated")
        log = launcher.log()
        for uri in refused:
            check(any(re.match(rf"ui navigation \d+ {re.escape(uri)} cancelled$", line) for line in log), f"{uri} loaded")
        check(any(line.startswith("ui document 2 morvala://app/index.html#inicio") for line in log),
              "the page's own address was refused")
        for uri in ["https://exemplo.invalid/janela", PAGE]:
            check(f"ui new window {uri} not opened" in log, f"a new window opened for {uri}")
        self.close(launcher)

    def case_window(self):
        """Size, minimum size, moves, minimise, hide, activation, second starts, scale, close."""
        launcher = self.started()

        def after(action, pattern):
            mark = len(launcher.log())
            action()
            return launcher.wait_for(pattern, after=mark)

        def resize():
            self.wine.probe("size", "1100", "700")
            w, h = self.wine.state()["client"].split(",")
            launcher.wait_for(rf"^ui Controller\.put_Bounds 0,0,{w},{h}$")

        def smallest():
            self.wine.probe("size", "200", "200")
            client = self.wine.state()["client"]
            check(client == "760,520", f"the smallest client area is {client}, not 760x520")

        def activation():
            after(lambda: self.wine.probe("elsewhere"), r"^ui Controller\.MoveFocus 0$")
            state = self.wine.state()
            check(state["focus"] == "MorvalaStandInView" and state["foreground"] == "1", f"after activation: {state}")

        self.step("resize", resize)
        self.step("minimum size", smallest)
        self.step("move", lambda: after(lambda: self.wine.probe("move", "40", "60"),
                                        r"^ui Controller\.NotifyParentWindowPositionChanged$"))
        self.step("minimise", lambda: after(lambda: self.wine.probe("minimise"), r"^ui Controller\.put_IsVisible 0$"))
        self.step("restore", lambda: after(lambda: self.wine.probe("restore"), r"^ui Controller\.put_IsVisible 1$"))
        self.step("activation", activation)

        # Brought back by a second start: hidden (the game watcher's hide), minimised, or left
        # where no screen is.
        def brought_back(name, actions):
            mark = len(launcher.log())
            for action in actions:
                self.wine.probe(*action)
            launcher.wait_for(r"^ui Controller\.put_IsVisible 0$", after=mark)
            started = time.monotonic()
            second = self.start(fresh=False)
            check(second.end() == 0, f"the second start ended with {second.code}")
            check(time.monotonic() - started < 20, f"the second start took {time.monotonic() - started:.0f} s")
            check(launcher.count(r"^ui process ") == 1, "the second start loaded the runtime")
            shown = launcher.wait_for(r"^ui Controller\.put_IsVisible 1$", after=mark)
            launcher.wait_for(r"^ui Controller\.MoveFocus 0$", after=shown)
            state = self.wine.state()
            check(state["visible"] == "1" and state["minimised"] == "0" and state["on-screen"] == "1"
                  and state["foreground"] == "1" and state["focus"] == "MorvalaStandInView",
                  f"brought back as {state}")

        for name, actions in [("hidden", [("hide",)]), ("minimised", [("minimise",)]),
                              ("off the screens", [("move", "5000", "5000"), ("hide",)])]:
            self.step(f"brought back when {name}", lambda: brought_back(name, actions))

        # A screen of another scale: the suggested size, and the view follows.
        def scale():
            mark = len(launcher.log())
            launcher.order("scale 120")
            at = launcher.wait_for(r"^ui window after the scale change ", after=mark)
            lines = launcher.log()
            suggested = lines[launcher.wait_for(r"^ui scale 120 suggests ", after=mark)].split()[-1]
            after_change = lines[at].split()[-1]
            check(after_change == suggested, f"the window is {after_change} after a scale change suggesting {suggested}")
            w, h = self.wine.state()["client"].split(",")
            launcher.wait_for(rf"^ui Controller\.put_Bounds 0,0,{w},{h}$", after=mark)

        self.step("scale", scale)
        self.close(launcher)

    def case_failures(self):
        """Each failure ends with the player's message and code 1, and no window left behind."""
        folder = self.wine.local_app_data() / "Morvala" / "WebView2"
        in_the_way = "erro ao iniciar o launcher: a pasta C:\\users\\{}\\AppData\\Local\\Morvala\\WebView2, onde a janela guarda os seus dados, não pôde ser criada ou gravada"
        runtime = "erro ao iniciar o launcher: o WebView2 Runtime não pôde ser iniciado ("
        view = "erro ao iniciar o launcher: não foi possível criar a visão da página ("
        table = [
            # scenario, setup, the message begins, environments made, controllers asked for
            ("no-runtime", None, "O Morvala precisa do Microsoft Edge WebView2 Runtime para mostrar a sua janela, e ele não está instalado", 0, 0),
            ("old-runtime", None, "O Morvala precisa de uma versão mais nova do Microsoft Edge WebView2 Runtime para mostrar a sua janela: este computador tem a versão 100.0.1185.39, e o Morvala precisa da versão 110.0.1587.40 ou mais nova.", 0, 0),
            ("", "file", in_the_way, 1, 0),
            ("folder-denied", None, in_the_way, 1, 0),
            ("environment-fails-at-once", None, runtime, 3, 0),
            ("environment-fails", None, runtime, 3, 0),
            ("controller-fails-at-once", None, view, 3, 3),
            ("controller-fails", None, view, 3, 3),
            ("controller-invalid-state", None, view, 1, 1),
            ("no-view", None, view, 3, 3),
            ("no-settings", None, view, 3, 3),
        ]
        user = self.wine.user()

        def row(scenario, setup, begins, environments, controllers):
            name = scenario or "a file where the view's folder goes"
            if setup == "file":
                shutil.rmtree(folder, ignore_errors=True)
                folder.write_text("not a folder")
            try:
                launcher = self.start(scenario)
                text, code = self.dialog(launcher)
            finally:
                if setup == "file":
                    folder.unlink(missing_ok=True)
            expected = begins.format(user) if "{}" in begins else begins
            check(text.startswith(expected), f"{name}: the message is {text!r}")
            check(code == 1, f"{name}: the launcher ended with {code}")
            made = launcher.count(ENVIRONMENT_MADE)
            asked = launcher.count(r"Environment\.CreateCoreWebView2Controller")
            check((made, asked) == (environments, controllers),
                  f"{name}: {made} environments and {asked} controllers, not {environments} and {controllers}")
            check(launcher.count("PostWebMessageAsJson") == 0, f"{name}: the page was talked to")
            print(f"  ok: {name}: {text.splitlines()[0]}")

        for scenario, *rest in table:
            self.step(scenario or "a file where the view's folder goes", lambda: row(scenario, *rest), recover=True)

        # A failure the view recovers from: the next environment's controller is made.
        def recovered():
            launcher = self.started("controller-fails-once")
            made = launcher.count(ENVIRONMENT_MADE)
            check(made == 2, f"the view was made from {made} environments")
            self.close(launcher)

        self.step("controller-fails-once", recovered, recover=True)

    def case_closed_while_starting(self):
        """The window's colour before the view, and a close before the view is made: no message."""
        launcher = self.start("controller-held")
        launcher.wait_for(r"^ui Environment\.CreateCoreWebView2Controller ")
        check(self.wine.probe("wait", "30000")[0] == 0, "the window is not visible while the view is made")
        state = self.wine.state()
        x, y, w, h = (int(v) for v in state["window"].split(","))
        time.sleep(0.5)  # painted
        colour = self.pixel(self.screenshot("before-the-view.png", state), w // 2, h // 2)
        self.expect(colour == SURFACE, f"before the view, the window shows #{colour}, not the page's #{SURFACE}")
        self.wine.probe("close")
        code = launcher.end()
        check(code == 0, f"closing during start-up ended the launcher with {code}")
        check("ui controller completes 0x80004004" in launcher.log(), "the view's creation was not aborted")

    def case_processes(self):
        """The page's process ends: the page comes back; it keeps ending: the player's message.
        The browser process ends: the view is made again; again at once: the player's message."""

        def page_process():
            launcher = self.started()
            for document in range(2, 5):
                mark = len(launcher.log())
                launcher.order("process render")
                reload = launcher.wait_for(r"^ui WebView\.Reload$", after=mark)
                launcher.wait_for(rf"^ui document {document} morvala://app/index\.html bridge=script-1\.js$", after=reload)
            launcher.order("process render")
            text, code = self.dialog(launcher)
            check(text.startswith("A janela do Morvala parou de funcionar: a página do launcher fechou de repente"),
                  f"the message: {text!r}")
            check(code == 1, f"the launcher ended with {code}")

        def browser_process():
            launcher = self.started()
            launcher.order("process browser")
            mark = launcher.wait_for(r"^ui process browser ends$")
            launcher.wait_for(r"^ui CreateCoreWebView2EnvironmentWithOptions ", after=mark)
            launcher.wait_for(r"^ui document \d+ morvala://app/index\.html bridge=script-1\.js$", after=mark)
            check(self.wine.state()["visible"] == "1", "the window is not shown again")
            launcher.order("process browser")
            text, code = self.dialog(launcher)
            check(text.startswith("A janela do Morvala parou de funcionar: o Microsoft Edge WebView2 Runtime"),
                  f"the message: {text!r}")
            check(code == 1, f"the launcher ended with {code}")

        self.step("the page's process", page_process, recover=True)
        self.step("the browser process", browser_process, recover=True)

    def case_second_start_while_starting(self):
        """A second start while the first one is still asking for the runtime's version."""
        launcher = self.start("slow-version")
        launcher.wait_for(r"^ui process ")
        second = self.start(fresh=False)
        check(second.end() == 0, f"the second start ended with {second.code}")
        launcher.wait_for(r"^ui document 1 ")
        check(self.wine.probe("wait", "30000")[0] == 0, "the first window never showed")
        state = self.wine.state()
        check(state["foreground"] == "1" and state["focus"] == "MorvalaStandInView", f"the first window: {state}")
        self.close(launcher)

    def case_small_screen(self):
        """On a screen smaller than the window, the window starts inside it."""
        launcher = self.started()
        state = self.wine.state()
        x, y, w, h = (int(v) for v in state["window"].split(","))
        check(x >= 0 and y >= 0 and x + w <= 800 and y + h <= 600, f"the window on an 800x600 screen: {state}")
        self.screenshot("small-screen.png")
        self.close(launcher)


MAIN = ["start", "page", "bridge", "documents", "navigation", "window", "failures", "closed_while_starting",
        "processes", "second_start_while_starting"]
SMALL = ["small_screen"]


def run_cases(args, names):
    work = Path(tempfile.mkdtemp(prefix="morvala-webview2-"))
    cases = Cases(args, work)
    passed = failed = 0
    try:
        cases.wine.prepare(cases.browser)
        for name in names:
            if args.only and name not in args.only:
                continue
            started = time.monotonic()
            try:
                getattr(cases, "case_" + name)()
                cases.finish()
                if cases.problems:
                    raise Failure("\n  " + "\n  ".join(cases.problems))
                passed += 1
                print(f"ok: {name} ({time.monotonic() - started:.1f} s)", flush=True)
            except Exception as error:  # a failed check, a time-out, or a fault of the test itself
                failed += 1
                print(f"FAIL: {name}: {error}", flush=True)
                cases.screenshot(f"failed-{name}.png")
                if cases.launchers:
                    (cases.artifacts / f"failed-{name}.log").write_text("\n".join(cases.launchers[-1].log()) + "\n")
                for launcher in cases.launchers:
                    launcher.kill()
                cases.launchers = []
                cases.problems = []
                cases.wine.restart()
    finally:
        subprocess.run(["wineserver", "-k"], env=cases.wine.env)
        subprocess.run(["wineserver", "-w"], env=cases.wine.env)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed", flush=True)
    return failed == 0


def main():
    parser = argparse.ArgumentParser()
    for option in ["launcher", "standin", "cwd-probe", "probe", "message-probe", "headless", "artifacts"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--only", nargs="*", default=[])
    parser.add_argument("--part", choices=["main", "small"])
    args = parser.parse_args()
    if args.part:
        return 0 if run_cases(args, MAIN if args.part == "main" else SMALL) else 1
    ok = True
    for part, screen in [("main", "1280x800x24"), ("small", "800x600x24")]:
        if args.only and not set(args.only) & set(MAIN if part == "main" else SMALL):
            continue
        done = subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {screen}", sys.executable, __file__,
                               *sys.argv[1:], "--part", part])
        ok = ok and done.returncode == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
