"""A price host for the program's end-to-end tests: an HTTPS server on
loopback with a certificate from a CA made for the run, which the
automation build takes as every price service (SOLVENBY_TEST_PRICE_HOST and
SOLVENBY_TEST_PRICE_CA)."""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "testing"))
from tied import tied  # noqa: E402


class PriceHost:
    """An HTTPS server on loopback in this process, answering `answers`
    (path with its query: JSON body) and 404 to anything else, with a
    certificate for 127.0.0.1 from a CA made for it in `folder` by openssl."""

    def __init__(self, folder, answers, log):
        os.makedirs(folder)
        self.ca = os.path.join(folder, "ca.crt")
        with open(os.path.join(folder, "ca.cnf"), "w") as f:
            f.write("[req]\ndistinguished_name=dn\nprompt=no\nx509_extensions=ext\n[dn]\nCN=End-to-end test CA\n"
                    "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier=hash\n")
        with open(os.path.join(folder, "server.ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for argv in (["openssl", "req", "-x509", "-new", *ec, "-days", "2", "-config", "ca.cnf", "-keyout", "ca.key",
                      "-out", "ca.crt"],
                     ["openssl", "req", "-new", *ec, "-subj", "/CN=127.0.0.1", "-keyout", "server.key", "-out",
                      "server.csr"],
                     ["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                      "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.crt"]):
            subprocess.run(**tied(argv), cwd=folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=60,
                           check=True)
        self.answers = answers
        self.seen = []
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                host.seen.append(self.path)
                body = answers.get(self.path)
                status = 200 if body is not None else 404
                data = json.dumps(body if body is not None else {"error": "not here"}).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.crt"), os.path.join(folder, "server.key"))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def asked(self, paths=None):
        """Whether every answered path (or each of `paths`) has been asked
        for."""
        return set(self.answers if paths is None else paths) <= set(self.seen)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=30)
