"""A time-stamp authority on loopback (RFC 3161 over HTTP), answering with `openssl ts -reply`.

    tsa_standin.py <openssl ts configuration> <port file>

Listens on 127.0.0.1 on a port the system picks, writes that port to <port file> once it
listens, answers every POST of a time-stamp query (with status 500 on the path "/recusar", an
authority that fails), and ends when its standard input closes. Each query it answered is kept
beside the port file as query-N.tsq, so a test can tell that the signer asked.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

config, port_file = sys.argv[1], sys.argv[2]
answered = 0
lock = threading.Lock()


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global answered
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/recusar":
            self.send_error(500)
            return
        if self.headers.get("Content-Type") != "application/timestamp-query":
            self.send_error(415)
            return
        with lock:
            answered += 1
            number = answered
        kept = f"{os.path.dirname(os.path.abspath(port_file))}/query-{number}.tsq"
        with open(kept, "wb") as f:
            f.write(query)
        with tempfile.TemporaryDirectory() as work:
            reply = os.path.join(work, "reply.tsr")
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", kept,
                                   "-out", reply], capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode(errors="replace"))
                self.send_error(500)
                return
            with open(reply, "rb") as f:
                body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStamps)
threading.Thread(target=server.serve_forever, daemon=True).start()
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
sys.stdin.read()
server.shutdown()
