#!/usr/bin/env python3
"""A loopback HTTPS statistics service for the app core's tests.

  stats_server.py --body FILE --cert FILE --key FILE

Listens on 127.0.0.1 at a port of its choosing and takes console lines on
standard input, one answer line each: "port", "count" (GET requests seen),
"stop" (answers "ok" and exits). Every GET is answered by the path's start:
  /redirect/...  301 to the same path without "/redirect"
  /stall/...     nothing (until the server stops)
  anything else  200 with the bytes of the body file, read at each request
"""
import argparse
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

stopping = threading.Event()
lock = threading.Lock()
seen = {"count": 0}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            seen["count"] += 1
        path = self.path
        if path.startswith("/redirect/"):
            self.send_response(301)
            self.send_header("Location", path[len("/redirect"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/stall/"):
            stopping.wait()
        else:
            with open(args.body, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--body", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        command = line.strip()
        if command == "port":
            reply = str(server.server_address[1])
        elif command == "count":
            with lock:
                reply = str(seen["count"])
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
