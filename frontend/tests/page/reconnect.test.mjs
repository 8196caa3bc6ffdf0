// A wallet whose node goes away and comes back: "Try again" while the node
// is down says it still can't reach it (a light wallet its nodes, a full
// node's the network, after dialling again the one node it knows); once the node is back the offline note goes without
// that line showing first; and a node that comes back under a new identity
// key is told first and whole, the node list not blamed. A light wallet
// with no node in its list says, in the banner and after a try, that this
// computer knows no node yet and where one is added, in each language.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { command, launch, openPage, restoreInPage, startBridge, startNode, until } from "./harness.mjs";
import { holdPort } from "./ports.mjs";

const WORDS = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const PASSWORD = "correct horse battery";
const STILL = "Still can't reach your nodes. The wallet keeps trying on its own.";
const STILL_FULL =
  "Still can't reach the network: the node this computer knows was dialled again just now and didn't answer. The wallet keeps trying it on its own, at least once a minute.";
const BLAME = "None of your nodes can be reached";
const NOBODY = "This computer knows no node of the network yet, so there is nobody to connect to. Add a node in Settings, under Connection.";
const NOBODY_ES = "Este ordenador aún no conoce ningún nodo de la red, así que no hay a quién conectarse. Añade un nodo en Ajustes, en Conexión.";

describe("a light wallet's node going away and coming back", () => {
  let folder;
  let peer;
  let port;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  let held;
  // The node down, its port held for it (the wallet has it) until it is
  // back on it.
  const stopNode = async () => {
    await node.stop();
    node = null;
    held = await holdPort(port);
  };
  const startNodeAgain = async () => {
    node = await startNode(peer, port);
    assert.equal(await node.ask("getlisteningport"), port);
    await held.release();
  };
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    peer = join(folder, "peer");
    // The node takes a port of the system's choosing; it comes back on it.
    node = await startNode(peer);
    port = await node.ask("getlisteningport");
    await node.ask("generate 1");
    bridge = await startBridge({ SOLVENBY_TEST_LIGHT_NODE: `127.0.0.1:${port}` });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    await held?.release();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  const offline = () => page.locator('[data-banner="offline"]');
  const connected = async () => {
    const o = (await command(bridge, "overview")).ok;
    return o?.connection !== "offline" && o.peers >= 1;
  };

  it("says it still can't reach the node after a try while the node is down", async () => {
    await until("the wallet on its node", connected);
    await stopNode();
    await until("the offline note", async () => (await offline().count()) === 1);
    await offline().getByRole("button", { name: "Try again" }).click();
    await offline().getByRole("status").waitFor();
    assert.equal(await offline().getByRole("status").innerText(), STILL);
    await offline().getByRole("button", { name: "Try again" }).waitFor();
    assert.deepEqual(problems, []);
  });

  it("lets the note go once the node is back, without the line showing first", async () => {
    await startNodeAgain();
    // A try made while the client is still redialling would rightly say it
    // can't reach the node: the try here comes once the wallet has it again.
    await until("the wallet on its node again", connected);
    const tryAgain = offline().getByRole("button", { name: "Try again" });
    // The note may already have gone by itself: the try is then moot. A new
    // try clears the last one's line at once.
    if (await tryAgain.count()) {
      await tryAgain.click().catch(() => {});
      await until("the last try's line cleared", async () => (await offline().getByRole("status").count()) === 0);
    }
    await page.evaluate((still) => {
      window.stillShown = false;
      const look = () => {
        if (document.body.innerText.includes(still)) window.stillShown = true;
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    }, STILL);
    await until("the note gone", async () => (await offline().count()) === 0);
    assert.equal(await page.evaluate(() => window.stillShown), false);
    assert.ok(await connected());
    assert.deepEqual(problems, []);
  });

  it("tells a node back under a new key first and whole, not the node list", async () => {
    await stopNode();
    rmSync(join(peer, "node_key"));
    await startNodeAgain();
    const changed = page.locator('[data-banner="keyChanged"]');
    await until("the new key's note", async () => (await changed.count()) === 1);
    await until("the offline overview", async () => (await command(bridge, "overview")).ok?.connection === "offline");
    const notes = page.locator(".banners > .banner.note");
    await until("the offline note behind it", async () => (await page.getByRole("button", { name: "1 more warning" }).count()) === 1);
    assert.equal(await notes.first().getAttribute("data-banner"), "keyChanged");
    assert.doesNotMatch(await changed.getAttribute("class"), /folded/);
    assert.equal(await changed.getByRole("button", { name: "Less" }).count(), 1);
    assert.match(await changed.locator("p").innerText(), /^1 of your nodes showed a new identity key\. The wallet doesn't use it until you check the key on the Node tab\.$/);
    await page.getByRole("button", { name: "1 more warning" }).click();
    await offline().waitFor();
    assert.doesNotMatch(await offline().innerText(), new RegExp(BLAME));
    assert.deepEqual(problems, []);
  });
});

describe("a full node's set node going away", () => {
  let folder;
  let node;
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "solvenby-page-"));
    node = await startNode(join(folder, "peer"));
    await node.ask("generate 1");
    const port = await node.ask("getlisteningport");
    bridge = await startBridge({ SOLVENBY_TEST_CONNECT: `127.0.0.1:${port}` });
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
    await node?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("says it still can't reach the network after a try", async () => {
    await until("the set node a peer", async () => (await command(bridge, "overview")).ok?.peers >= 1);
    await node.stop();
    node = null;
    const offline = page.locator('[data-banner="offline"]');
    await until("the offline note", async () => (await offline.count()) === 1);
    await offline.getByRole("button", { name: "Try again" }).click();
    await offline.getByRole("status").waitFor();
    assert.equal(await offline.getByRole("status").innerText(), STILL_FULL);
    assert.deepEqual(problems, []);
  });
});

describe("a light wallet with no node in its list", () => {
  let bridge;
  let browser;
  let page;
  let context;
  let problems;
  before(async () => {
    // The bridge's light core is given no node.
    bridge = await startBridge();
    browser = await launch();
    ({ page, context, problems } = await openPage(browser, bridge));
    await restoreInPage(page, WORDS, PASSWORD);
  });
  after(async () => {
    await context?.close();
    await browser?.close();
    await bridge?.stop();
  });

  // The note, then the line a settled try leaves under it.
  const tellsNobody = async (on, { tryAgain, nobody, blame }) => {
    const offline = on.locator('[data-banner="offline"]');
    await until("the offline note", async () => (await offline.count()) === 1);
    const note = await offline.innerText();
    assert.ok(note.includes(nobody), note);
    assert.ok(!note.includes(blame), note);
    await offline.getByRole("button", { name: tryAgain }).click();
    await offline.getByRole("status").waitFor();
    assert.equal(await offline.getByRole("status").innerText(), nobody);
  };

  it("says this computer knows no node and points to Settings, under Connection", async () => {
    assert.equal((await command(bridge, "overview")).ok?.known_nodes, 0);
    await tellsNobody(page, { tryAgain: "Try again", nobody: NOBODY, blame: BLAME });
    assert.deepEqual(problems, []);
  });

  it("says it in Spanish too", async () => {
    const es = await openPage(browser, bridge, { locale: "es-ES" });
    try {
      await es.page.getByRole("heading", { name: "Inicio" }).waitFor();
      await tellsNobody(es.page, { tryAgain: "Intentar de nuevo", nobody: NOBODY_ES, blame: "ninguno de tus nodos" });
      assert.deepEqual(es.problems, []);
    } finally {
      await es.context.close();
    }
  });
});
