#!/usr/bin/env python3
"""The built page as the program embeds it: exactly the seventeen files (the
page, one script bundle, one style sheet, ten font files, the coin picture at
128 and 256 pixels and the two font licences), names carrying the build's
content hashes, and an index.html that holds no inline script: one module
script and one style sheet from our own assets, a body with only the empty
root element, and no event-handler attribute.

Usage: check_dist.py <dist folder>; prints "ok" or the faults, one a line,
and exits 1 on any. check_dist.py --self-test checks the checker on small
fixtures."""

import html.parser
import os
import re
import struct
import sys
import tempfile

H = r"[A-Za-z0-9_-]{8}"
EXPECTED = [
    ("page", r"index\.html"),
    ("script bundle", rf"assets/index-{H}\.js"),
    ("style sheet", rf"assets/index-{H}\.css"),
    ("DM Sans Latin", rf"assets/dm-sans-latin-wght-normal-{H}\.woff2"),
    ("DM Sans Latin Extended", rf"assets/dm-sans-latin-ext-wght-normal-{H}\.woff2"),
]
for weight in ("400", "500"):
    for subset in ("latin", "latin-ext"):
        for ext in ("woff2", "woff"):
            EXPECTED.append((f"DM Mono {weight} {subset} {ext}", rf"assets/dm-mono-{subset}-{weight}-normal-{H}\.{ext}"))
EXPECTED += [
    ("coin picture 128", rf"assets/slvb-coin-{H}\.png"),
    ("coin picture 256", rf"assets/slvb-coin-256-{H}\.png"),
    ("DM Sans licence", r"licenses/DM-Sans-OFL\.txt"),
    ("DM Mono licence", r"licenses/DM-Mono-OFL\.txt"),
]


class PageReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.scripts = []  # (attrs, text)
        self.links = []
        self.metas = []
        self.html_attrs = {}
        self.title = ""
        self.body_children = []
        self.root_text = ""
        self.handlers = []
        self._script = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for name, _ in attrs:
            if name.lower().startswith("on"):
                self.handlers.append(f"<{tag} {name}>")
            if name.lower() in ("href", "src") and (a.get(name) or "").strip().lower().startswith("javascript:"):
                self.handlers.append(f"<{tag} {name}=javascript:>")
        if tag == "html":
            self.html_attrs = a
        if self.stack and self.stack[-1] == "body":
            self.body_children.append((tag, a))
        if tag == "script":
            self._script = [a, ""]
        elif tag == "link":
            self.links.append(a)
        elif tag == "meta":
            self.metas.append(a)
        if tag not in ("meta", "link", "br", "img", "input"):
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "script" and self._script is not None:
            self.scripts.append(tuple(self._script))
            self._script = None
        if tag in self.stack:
            while self.stack and self.stack.pop() != tag:
                pass

    def handle_data(self, data):
        if self._script is not None:
            self._script[1] += data
        elif self.stack and self.stack[-1] == "title":
            self.title += data
        elif self.stack and self.stack[-1] == "div":
            self.root_text += data
        elif self.stack and self.stack[-1] == "body" and data.strip():
            self.body_children.append(("#text", {}))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    w, h = struct.unpack(">II", head[16:24])
    return w, h, head[24], head[25]


def check(dist):
    faults = []
    files = sorted(
        os.path.relpath(os.path.join(d, f), dist).replace(os.sep, "/")
        for d, _, fs in os.walk(dist)
        for f in fs
    )
    found = {}
    unmatched = list(files)
    for what, pattern in EXPECTED:
        hits = [f for f in unmatched if re.fullmatch(pattern, f)]
        if len(hits) != 1:
            faults.append(f"{what}: {len(hits)} files match {pattern}")
        for h in hits:
            unmatched.remove(h)
        if hits:
            found[what] = hits[0]
    for f in unmatched:
        faults.append(f"unexpected file {f}")
    if len(files) != 17:
        faults.append(f"{len(files)} files, not 17")
    if "page" not in found:
        return faults

    text = open(os.path.join(dist, "index.html"), encoding="utf-8").read()
    page = PageReader()
    page.feed(text)
    if page.html_attrs.get("lang") != "en":
        faults.append("the page's language is not en")
    if not any(m.get("charset", "").lower() == "utf-8" for m in page.metas):
        faults.append("no UTF-8 charset")
    if not any(m.get("name") == "viewport" and m.get("content") == "width=device-width, initial-scale=1.0" for m in page.metas):
        faults.append("no viewport line")
    if page.title.strip() != "Solvenby":
        faults.append(f"title {page.title.strip()!r}")
    for attrs, body in page.scripts:
        if "src" not in attrs or body.strip():
            faults.append("an inline script")
    srcs = [a.get("src") for a, _ in page.scripts if "src" in a]
    bundle = "/" + found.get("script bundle", "?")
    if srcs != [bundle]:
        faults.append(f"scripts {srcs}, not the one bundle {bundle}")
    elif not all(a.get("type") == "module" and "crossorigin" in a for a, _ in page.scripts):
        faults.append("the bundle is not a module script with crossorigin")
    sheets = [l for l in page.links if l.get("rel") == "stylesheet"]
    sheet = "/" + found.get("style sheet", "?")
    if [l.get("href") for l in sheets] != [sheet] or not all("crossorigin" in l for l in sheets):
        faults.append(f"style sheets {[l.get('href') for l in sheets]}, not {sheet} with crossorigin")
    if [t for t, _ in page.body_children] != ["div"] or page.body_children[0][1].get("id") != "root" or page.root_text.strip():
        faults.append("the body holds more than the empty root element")
    faults += [f"event handler {h}" for h in page.handlers]

    # The style sheet names the fonts, the bundle the two pictures.
    if "style sheet" in found:
        css = open(os.path.join(dist, found["style sheet"]), encoding="utf-8").read()
        for what, f in found.items():
            if f.endswith((".woff", ".woff2")) and "/" + f not in css:
                faults.append(f"the style sheet does not name {f}")
    if "script bundle" in found:
        js = open(os.path.join(dist, found["script bundle"]), encoding="utf-8").read()
        for what in ("coin picture 128", "coin picture 256"):
            if what in found and "/" + found[what] not in js:
                faults.append(f"the bundle does not name {found[what]}")
            if what in found:
                size = png_size(os.path.join(dist, found[what]))
                want = 128 if what.endswith("128") else 256
                if size != (want, want, 8, 6):
                    faults.append(f"{found[what]} is {size}, not {want} x {want} 8-bit RGBA")
    return faults


def self_test():
    def write(root, rel, data):
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)

    def png(n):
        return b"\x89PNG\r\n\x1a\n" + b"\x00\x00\x00\x0dIHDR" + struct.pack(">II", n, n) + bytes([8, 6]) + b"\x00" * 8

    def fixture(root, page):
        names = {}
        for what, pattern in EXPECTED:
            name = re.sub(r"\[A-Za-z0-9_-\]\{8\}", "Ab3_x-9Z", pattern).replace("\\.", ".")
            names[what] = name
        fonts = [n for n in names.values() if n.endswith((".woff", ".woff2"))]
        for what, name in names.items():
            if name.endswith(".css"):
                write(root, name, "".join(f'src:url(/{f});' for f in fonts).encode())
            elif name.endswith(".js"):
                write(root, name, (f'"/{names["coin picture 128"]}";"/{names["coin picture 256"]}"').encode())
            elif what == "coin picture 128":
                write(root, name, png(128))
            elif what == "coin picture 256":
                write(root, name, png(256))
            elif name != "index.html":
                write(root, name, b"x")
        write(root, "index.html", page.format(js="/" + names["script bundle"], css="/" + names["style sheet"]).encode())

    good = ('<!doctype html><html lang="en"><head><meta charset="UTF-8" />'
            '<meta name="viewport" content="width=device-width, initial-scale=1.0" /><title>Solvenby</title>'
            '<script type="module" crossorigin src="{js}"></script><link rel="stylesheet" crossorigin href="{css}">'
            '</head><body><div id="root"></div></body></html>')
    cases = [
        ("the built shape", good, None, []),
        ("an inline script", good.replace("</body>", "<script>alert(1)</script></body>"), None, ["an inline script"]),
        ("an event handler", good.replace('<div id="root">', '<div id="root" onclick="x()">'), None, ["event handler"]),
        ("text beside the root", good.replace("</body>", "hello</body>"), None, ["more than the empty root"]),
        ("a stray file", good, "assets/extra.js", ["unexpected file", "18 files"]),
    ]
    failures = 0
    for name, page, extra, want in cases:
        with tempfile.TemporaryDirectory() as root:
            fixture(root, page)
            if extra:
                write(root, extra, b"x")
            got = check(root)
            ok = (not got) if not want else all(any(w in g for g in got) for w in want)
            if not ok:
                failures += 1
                print(f"self-test {name}: got {got}")
    print("ok" if failures == 0 else f"{failures} self-test cases failed")
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for f in faults:
        print(f)
    if not faults:
        print("ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
