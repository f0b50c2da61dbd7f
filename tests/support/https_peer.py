"""An HTTPS server on 127.0.0.1 for tests, with a throw-away certificate authority made by
openssl: the program under test is told to trust `ca_file`, and the server's certificate is
issued for 127.0.0.1 and localhost. Files are served from a dict (path -> bytes); a path can
be served without a Content-Length (the body then ends with the connection), and every
request's path is logged. A path can also answer with a bare status (`statuses`, e.g. 204),
or send its headers and the first bytes of its body and then nothing more until the peer
closes (`stalls`: path -> bytes sent). A path in `generated` (path -> size) answers with
that many zero bytes, made as they are sent, so a body of any size costs no memory; a peer
that hangs up part-way simply ends the answer. Runs in a thread of the test process;
`close()` stops it."""

import http.server
import os
import ssl
import subprocess
import tempfile
import threading


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_throwaway_ca(folder):
    """Writes ca.pem, server.pem and server.key into `folder`; returns their paths."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Test CA",
             "-keyout", "ca.key", "-out", "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", "server.key", "-out", "server.csr", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem", cwd=folder)
    return tuple(os.path.join(folder, name) for name in ("ca.pem", "server.pem", "server.key"))


class HttpsPeer:
    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="ombrel-https-")
        self.ca_file, cert, key = make_throwaway_ca(self._tmp.name)
        self.files = {}
        self.without_length = set()
        self.requests = []
        self.statuses = {}
        self.stalls = {}
        self.generated = {}
        # Headers added to every answer (a page of another origin needs CORS headers).
        self.headers = {}
        self._closing = threading.Event()
        self._lock = threading.Lock()
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                with peer._lock:
                    peer.requests.append(self.path)
                    body = peer.files.get(self.path)
                    announce = self.path not in peer.without_length
                    status = peer.statuses.get(self.path)
                    stall_after = peer.stalls.get(self.path)
                    generated = peer.generated.get(self.path)
                if generated is not None:
                    self._send_zeros(generated, announce)
                    return
                if status is not None:
                    self.send_response(status)
                    self.end_headers()
                    return
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if announce:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if stall_after is not None:
                    self.wfile.write(body[:stall_after])
                    self.wfile.flush()
                    peer._closing.wait(120)
                    return
                self.wfile.write(body)

            def _send_zeros(self, size, announce):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if announce:
                    self.send_header("Content-Length", str(size))
                self.end_headers()
                block = bytes(1 << 20)
                try:
                    while size > 0:
                        self.wfile.write(block[:min(size, len(block))])
                        size -= len(block)
                except OSError:
                    pass

            def end_headers(self):
                for name, value in peer.headers.items():
                    self.send_header(name, value)
                super().end_headers()

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.base_url = "https://127.0.0.1:%d" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def request_count(self, path):
        with self._lock:
            return self.requests.count(path)

    def close(self):
        self._closing.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
