#!/usr/bin/env python3
"""A fake account and download server for the HTTP client's tests under Wine.

Runs on 127.0.0.1 only, on ports the system picks: plain http, https for the name
"localhost" (a test CA made per build folder; Wine matches no IP address in a
certificate) and a second plain server that a redirect points at. It runs the
command after "--" with the ports in its environment and exits with its code.

Routes: /echo (the request as JSON), /files/NAME (a file the test wrote into the
folder named by MIRTEL_FIXTURE_FILES), /status/N, /bytes/N, /pieces?n=&size=&pause_ms=
(close-delimited, so pieces reach the client as they are written), /endless (stops
after 64 MiB or when the client goes), /redirect (302 to the second server), /stamped?n=&pause_ms= (pieces holding the
time they were written), and the
account API under /v1/ whose replies are scripted by POST /_script and whose
requests /_log returns. The second server answers /_log with what it saw.
"""
import fcntl
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certs(folder):
    """The folder's test CA and server certificate, made once. Test programs that
    share a folder start together: the first makes the set under a lock while the
    others wait, so no program trusts a CA that another has just replaced."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return make_certs_locked(folder)


def make_certs_locked(folder):
    ca_key, ca_pem, ca_der = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "ca.der"))
    key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    # Written last: a set cut short by a killed run is made again.
    made = os.path.join(folder, "made")
    if os.path.exists(made):
        return ca_der, key, crt
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
                    "-days", "3650", "-subj", "/CN=Mirtel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "x509", "-in", ca_pem, "-outform", "DER", "-out", ca_der], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=localhost"], **quiet)
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", crt, "-days", "3650", "-extfile", ext], **quiet)
    open(made, "w").close()
    return ca_der, key, crt


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.script = []
        self.log = []
        self.other_log = []


STATE = State()
PORTS = {}
FILES = ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    other = False

    def log_message(self, *args):
        pass

    def record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        return {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace")}

    def reply(self, status, body=b"", content_type="application/json", close=False):
        self.send_response(status)
        if close:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(body)))
        if body or close:
            self.send_header("Content-Type", content_type)
        self.end_headers()
        if body:
            self.wfile.write(body)
        if close:
            self.close_connection = True

    def handle_any(self):
        seen = self.record()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        if self.other:
            with STATE.lock:
                if path == "/_log":
                    return self.reply(200, json.dumps(STATE.other_log).encode())
                STATE.other_log.append(seen)
            return self.reply(200, b"{}")
        if path == "/echo":
            return self.reply(200, json.dumps(seen).encode())
        if path.startswith("/status/"):
            code = int(path.split("/")[2])
            return self.reply(code, b"" if code in (204, 304) else json.dumps({"status": code}).encode())
        if path.startswith("/bytes/"):
            return self.reply(200, b"x" * int(path.split("/")[2]), "application/octet-stream")
        if path == "/pieces":
            n, size, pause = int(query.get("n", 3)), int(query.get("size", 10)), int(query.get("pause_ms", 0))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for i in range(n):
                    self.wfile.write(bytes([ord("a") + i % 26]) * size)
                    self.wfile.flush()
                    time.sleep(pause / 1000)
            except OSError:
                pass
            self.close_connection = True
            return
        if path == "/stamped":
            # Pieces carrying the wall-clock time they were written at (ns), for the
            # client's measure of the delay to its callback.
            n, pause = int(query.get("n", 20)), int(query.get("pause_ms", 10))
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                for _ in range(n):
                    self.wfile.write(b"%020d" % time.time_ns())
                    self.wfile.flush()
                    time.sleep(pause / 1000)
            except OSError:
                pass
            self.close_connection = True
            return
        if path == "/endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"y" * 65536
            try:
                for _ in range(1024):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        if path.startswith("/files/"):
            name = os.path.basename(urllib.parse.unquote(path[len("/files/"):]))
            try:
                with open(os.path.join(FILES, name), "rb") as f:
                    data = f.read()
            except OSError:
                return self.reply(404, b"{}")
            return self.reply(200, data, "application/octet-stream")
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/seen" % PORTS["other"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/_script":
            with STATE.lock:
                STATE.script = json.loads(seen["body"] or "[]")
                STATE.log = []
            return self.reply(200, b"{}")
        if path == "/_log":
            with STATE.lock:
                return self.reply(200, json.dumps(STATE.log).encode())
        if path.startswith("/v1/"):
            with STATE.lock:
                STATE.log.append(seen)
                step = STATE.script.pop(0) if STATE.script else {"status": 200, "body": "{}"}
            return self.reply(step.get("status", 200), step.get("body", "").encode())
        return self.reply(404, b'{"error":"not_found"}')

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class OtherHandler(Handler):
    other = True


def serve(handler, context=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    args = sys.argv[1:]
    if "--" not in args or args.index("--") < 2 or args[0] != "--certs":
        sys.exit("usage: fake_server.py --certs DIR -- command ...")
    cert_dir, command = args[1], args[args.index("--") + 1:]
    ca_der, key, crt = make_certs(cert_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    global FILES
    FILES = os.path.join(cert_dir, "files")
    os.makedirs(FILES, exist_ok=True)
    plain, secure, other = serve(Handler), serve(Handler, context), serve(OtherHandler)
    PORTS.update(http=plain.server_address[1], https=secure.server_address[1], other=other.server_address[1])
    env = dict(os.environ, MIRTEL_FIXTURE_HTTP=str(PORTS["http"]), MIRTEL_FIXTURE_HTTPS=str(PORTS["https"]),
               MIRTEL_FIXTURE_OTHER=str(PORTS["other"]), MIRTEL_FIXTURE_CA="Z:" + os.path.abspath(ca_der),
               MIRTEL_FIXTURE_FILES="Z:" + os.path.abspath(FILES))
    sys.exit(subprocess.run(command, env=env).returncode)


if __name__ == "__main__":
    main()
