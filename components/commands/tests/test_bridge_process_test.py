#!/usr/bin/env python3
"""solvenby_test_bridge as the page tests use it: started as a program, it
reports its port and token, carries commands to a real regtest app core,
refuses requests without the token or with another Host or Origin, and
ends when its input closes."""

import http.client
import json
import subprocess
import sys


def post(port, cmd, body, token, host=None, origin=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"x-solvenby-token": token, "content-type": "application/json"}
    if origin:
        headers["origin"] = origin
    conn.putrequest("POST", "/ipc/" + cmd, skip_host=True)
    conn.putheader("host", host or "127.0.0.1:%d" % port)
    for k, v in headers.items():
        conn.putheader(k, v)
    conn.putheader("content-length", str(len(body)))
    conn.endheaders(body.encode())
    r = conn.getresponse()
    return r.status, r.read().decode()


def main():
    program = sys.argv[1]
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        words = proc.stdout.readline().split()
        assert words[0] == "port" and words[2] == "token", words
        port, token = int(words[1]), words[3]
        assert len(token) == 32

        status, text = post(port, "app_version", "{}", token)
        assert status == 200 and json.loads(text) == {"ok": {"version": "0.2.4", "network": "regtest"}}, text
        status, text = post(port, "create_wallet", '{"password":"correct horse"}', token)
        assert json.loads(text) == {"ok": None}, text
        status, text = post(port, "lock_wallet", "{}", token)
        assert json.loads(text) == {"ok": None}, text
        status, text = post(port, "unlock", '{"password":5}', token)
        assert json.loads(text) == {"err": "invalid args `password` for command `unlock`: invalid type: integer `5`, expected a string"}, text
        status, text = post(port, "unlock", '{"password":"correct horse"}', token)
        assert json.loads(text) == {"ok": None}, text

        for kwargs in ({"token": "0" * 32}, {"token": ""}, {"host": "localhost:%d" % port},
                       {"origin": "http://evil.example"}):
            args = {"token": token}
            args.update(kwargs)
            status, text = post(port, "app_version", "{}", **args)
            assert status == 403 and "0.2.4" not in text, (kwargs, status, text)
    finally:
        proc.stdin.close()
        assert proc.wait(timeout=30) == 0
    print("ok")


if __name__ == "__main__":
    main()
