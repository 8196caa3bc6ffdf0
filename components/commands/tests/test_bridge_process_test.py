#!/usr/bin/env python3
"""solvenby_test_bridge as the page tests use it: started as a program, it
reports its port and token, carries commands to a real regtest app core,
refuses requests without the token or with another Host or Origin, and
ends when its input closes. Its file dialogs answer from the environment:
unset, each export is cancelled; set, the files land where it says. Asked
for an update host and a price host with different CA files, it refuses
to start rather than trust one of them with the other's root; so it does
when its Monero node list can't be read."""

import http.client
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common", "testing"))
from tied import tied  # noqa: E402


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


DIALOG_VARIABLES = ("SOLVENBY_TEST_SAVE_DIR", "SOLVENBY_TEST_OPEN_FILE", "SOLVENBY_TEST_FOLDER")
PIECES = '{"password":"correct horse","threshold":2,"count":3,"names":["Ann","Bo","Cy"]}'


def start(program, dialogs):
    """The bridge with only the given dialog variables set, its port and token."""
    env = {k: v for k, v in os.environ.items() if k not in DIALOG_VARIABLES}
    env.update(dialogs)
    proc = subprocess.Popen(**tied([program], env), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    words = proc.stdout.readline().split()
    assert words[0] == "port" and words[2] == "token", words
    port, token = int(words[1]), words[3]
    assert len(token) == 32
    return proc, port, token


def stop(proc):
    proc.stdin.close()
    assert proc.wait(timeout=30) == 0


def call(port, token, cmd, body="{}"):
    status, text = post(port, cmd, body, token)
    assert status == 200, (cmd, status, text)
    return json.loads(text)


def dialogs_answered(program):
    """With the dialogs scripted, the family pages go into the folder, the
    signing history and the history file into the save folder under their
    proposed names, and the
    open dialog hands that file to the app core."""
    with tempfile.TemporaryDirectory() as tmp:
        pages = os.path.join(tmp, "pages")
        saves = os.path.join(tmp, "saves")
        os.mkdir(pages)
        os.mkdir(saves)
        history = os.path.join(saves, "solvenby-signing-history.json")
        proc, port, token = start(program, {"SOLVENBY_TEST_FOLDER": pages, "SOLVENBY_TEST_SAVE_DIR": saves,
                                            "SOLVENBY_TEST_OPEN_FILE": history})
        try:
            assert call(port, token, "create_wallet", '{"password":"correct horse"}') == {"ok": None}
            made = call(port, token, "make_family_pieces", PIECES)
            assert "ok" in made and len(made["ok"]) == 3, made
            for path in made["ok"]:
                assert os.path.dirname(path) == pages and os.path.isfile(path), (path, os.listdir(pages))
            assert sorted(os.listdir(pages)) == sorted(os.path.basename(p) for p in made["ok"])

            assert call(port, token, "export_signing_history") == {"ok": True}
            assert os.listdir(saves) == ["solvenby-signing-history.json"]
            exported = call(port, token, "export_history_csv")
            assert exported["ok"]["file"] == "solvenby-history.csv" and exported["ok"]["rows"] == 0, exported
            with open(os.path.join(saves, "solvenby-history.csv"), "rb") as f:
                assert f.read() == b"date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n"
            # The chosen file reaches the app core, which reads it only in
            # full-node mode (a cancelled dialog would answer null); the
            # refusal's phrase comes beside its sentence for the page.
            assert call(port, token, "import_signing_history") == {
                "err": "This needs full-node mode. You can switch in Settings, under Connection.",
                "phrase": {"key": "refusals.needsFullNode", "values": {}}}
        finally:
            stop(proc)


def two_roots_refused(program):
    """The services trust one root file: two different ones end the bridge
    before it serves, saying which variables disagree."""
    env = dict(os.environ)
    env.update({"SOLVENBY_TEST_UPDATE_HOST": "https://127.0.0.1:9", "SOLVENBY_TEST_RELEASE_KEY": "a2V5",
                "SOLVENBY_TEST_UPDATE_CA": "/nonexistent/update-ca.pem",
                "SOLVENBY_TEST_PRICE_HOST": "https://127.0.0.1:9",
                "SOLVENBY_TEST_PRICE_CA": "/nonexistent/price-ca.pem"})
    done = subprocess.run(**tied([program], env), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 1 and done.stdout == "", (done.returncode, done.stdout)
    assert "SOLVENBY_TEST_UPDATE_CA and SOLVENBY_TEST_PRICE_CA name different files" in done.stderr, done.stderr


def unreadable_monero_nodes_refused(program):
    """A Monero node list it can't read ends the bridge before it serves,
    saying what is wrong, rather than leaving Monero on other nodes."""
    genesis = "41" * 32
    for value, said in (("", "block 0's hash is not 64 hex digits"),
                        ("41" * 31 + " http://127.0.0.1:9", "block 0's hash is not 64 hex digits"),
                        ("zz" * 32 + " http://127.0.0.1:9", "block 0's hash is not 64 hex digits"),
                        (genesis + " ftp://127.0.0.1:9", "ftp://127.0.0.1:9: "),
                        (genesis + " http://192.0.2.1:18081", "http://192.0.2.1:18081: "),
                        (genesis, "names no node"),
                        (genesis + "   ", "names no node")):
        env = dict(os.environ)
        env["SOLVENBY_TEST_XMR_NODES"] = value
        done = subprocess.run(**tied([program], env), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 1 and done.stdout == "", (value, done.returncode, done.stdout)
        assert "SOLVENBY_TEST_XMR_NODES: " + said in done.stderr or "SOLVENBY_TEST_XMR_NODES " + said in done.stderr, (
            value, done.stderr)


def main():
    program = sys.argv[1]
    dialogs_answered(program)
    two_roots_refused(program)
    unreadable_monero_nodes_refused(program)
    proc, port, token = start(program, {})
    try:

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

        # No dialog variable set: every dialog is cancelled, with each
        # export's own answer for that.
        assert call(port, token, "make_family_pieces", PIECES) == {
            "err": "No folder was chosen, so nothing was saved.",
            "phrase": {"key": "refusals.noFolderChosen", "values": {}}}
        assert call(port, token, "export_signing_history") == {"ok": False}
        assert call(port, token, "import_signing_history") == {"ok": None}
        assert call(port, token, "export_history_csv") == {"ok": None}

        for kwargs in ({"token": "0" * 32}, {"token": ""}, {"host": "localhost:%d" % port},
                       {"origin": "http://evil.example"}):
            args = {"token": token}
            args.update(kwargs)
            status, text = post(port, "app_version", "{}", **args)
            assert status == 403 and "0.2.4" not in text, (kwargs, status, text)
    finally:
        stop(proc)
    print("ok")


if __name__ == "__main__":
    main()
