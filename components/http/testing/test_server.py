#!/usr/bin/env python3
"""A loopback HTTP(S) server for the HTTP client's tests.

  test_server.py [--cert FILE --key FILE [--tls1_1-only]]

Without --cert it speaks plain http. It listens on 127.0.0.1 at a port of
its choosing and takes console lines on standard input, one answer line
each: "port" (the port), "count" (requests seen so far), "last" (the last
request as JSON: method, path, headers, body length), "log" (every request
so far as a JSON list, each with its body as text too), "answer PATH STATUS
BASE64" (from now on PATH, query included, answers STATUS with the decoded
body as application/json; STATUS "stall" accepts and answers nothing),
"serve PATH FILE" (from now on PATH answers 200 with the file's bytes, read
at each request, as application/octet-stream), "stop" (answers "ok" and
exits).

Paths:
  /hello              200 "hello" (text/plain)
  /echo               200 the request body back, with the request's content type
  /status/N           status N with the body "status N"
  /redirect           301 to /hello
  /bytes/N            200 N bytes of "x", with a Content-Length
  /chunked/N          200 N bytes of "x", chunked (no Content-Length)
  /stall              accepts the request and answers nothing
  /stall-body         sends the head and 10 of 100 bytes, then nothing
  /cut                sends the head and 10 of 100 bytes, then closes
  /lying/A/S          200 with "Content-Length: A", then S bytes of "x"
                      whatever A said, then closes
Every stall ends when the server stops.
"""
import argparse
import base64
import json
import socket
import ssl
import sys
import threading
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stopping = threading.Event()
lock = threading.Lock()
seen = {"count": 0, "last": None, "log": []}
answers = {}
served = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        with lock:
            seen["count"] += 1
            seen["last"] = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body_length": len(body),
            }
            seen["log"].append(dict(seen["last"], body=body.decode("utf-8", "replace")))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        self.route(self.read_body())

    def route(self, body):
        self.record(body)
        path = self.path
        with lock:
            scripted = answers.get(path)
            file = served.get(path)
        if file is not None:
            with open(file, "rb") as f:
                self.answer(200, f.read(), "application/octet-stream")
        elif scripted is not None:
            status, payload = scripted
            if status == "stall":
                stopping.wait(60)
                self.close_connection = True
            else:
                self.answer(int(status), payload, "application/json")
        elif path == "/hello":
            self.answer(200, b"hello")
        elif path == "/echo":
            self.answer(200, body, self.headers.get("Content-Type") or "none")
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.answer(code, b"status %d" % code)
        elif path == "/redirect":
            self.answer(301, b"moved", extra=[("Location", "/hello")])
        elif path.startswith("/bytes/"):
            self.answer(200, b"x" * int(path[len("/bytes/"):]), "application/octet-stream")
        elif path.startswith("/chunked/"):
            n = int(path[len("/chunked/"):])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, n, 4096):
                piece = b"x" * min(4096, n - start)
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif path.startswith("/lying/"):
            announced, sent = (int(n) for n in path[len("/lying/"):].split("/"))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            piece = b"x" * 65536
            while sent > 0:
                self.wfile.write(piece[:min(sent, len(piece))])
                sent -= len(piece)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            stopping.wait(60)
            self.close_connection = True
        elif path in ("/stall-body", "/cut"):
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            if path == "/stall-body":
                stopping.wait(60)
            self.close_connection = True
        else:
            self.answer(404, b"no such path")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Refused handshakes and clients that gave up are what the tests do.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls1_1-only", action="store_true", dest="tls11")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if args.tls11:
            # OpenSSL 3 allows TLS 1.1 only at security level 0.
            warnings.simplefilter("ignore", DeprecationWarning)
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.TLSv1_1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs on the request's own thread, so a refused one
        # never holds up the accepting loop.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()

    for line in sys.stdin:
        command = line.strip()
        if command == "port":
            reply = str(server.server_address[1])
        elif command == "count":
            with lock:
                reply = str(seen["count"])
        elif command == "last":
            with lock:
                reply = json.dumps(seen["last"])
        elif command == "log":
            with lock:
                reply = json.dumps(seen["log"])
        elif command.startswith("answer "):
            parts = command.split(" ", 3)
            if len(parts) == 3:
                parts.append("")
            if len(parts) == 4:
                with lock:
                    answers[parts[1]] = (parts[2], base64.b64decode(parts[3]))
                reply = "ok"
            else:
                reply = "bad answer line"
        elif command.startswith("serve "):
            parts = command.split(" ", 2)
            if len(parts) == 3:
                with lock:
                    served[parts[1]] = parts[2]
                reply = "ok"
            else:
                reply = "bad serve line"
        elif command == "stop":
            reply = "ok"
        else:
            reply = "unknown command"
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()
        if command == "stop":
            break
    stopping.set()
    server.shutdown()
    server.server_close()


if __name__ == "__main__":
    main()
