// The independent side of sol_js_interop_test: reads one request per line
// from standard input and writes one answer line each. Requests:
//   tx <base64>                            -> JSON: what @solana/web3.js reads
//                                             from the signed transaction
//   build <from> <to> <lamports> <hash>    -> hex of the message web3.js builds
//                                             for the same transfer (base58 keys)
//   curve <hex>                            -> "<noble> <web3>": whether
//                                             @noble/curves (RFC 8032 decoding)
//                                             and PublicKey.isOnCurve take the point
const web3 = require('@solana/web3.js');
const { ed25519 } = require('@noble/curves/ed25519');
const readline = require('readline');

function hexOf(bytes) { return Buffer.from(bytes).toString('hex'); }

function answer(line) {
  const [kind, a, b, c, d] = line.trim().split(' ');
  try {
    if (kind === 'tx') {
      const raw = Buffer.from(a, 'base64');
      const tx = web3.Transaction.from(raw);
      const ix = tx.instructions;
      const out = {
        signatures: tx.signatures.length,
        verified: tx.verifySignatures(),
        signature: require('bs58').encode(tx.signature),
        feePayer: tx.feePayer.toBase58(),
        blockhash: tx.recentBlockhash,
        instructions: ix.length,
        program: ix[0].programId.toBase58(),
        type: web3.SystemInstruction.decodeInstructionType(ix[0]),
        message: hexOf(tx.serializeMessage()),
        reserialized: tx.serialize({ verifySignatures: false }).toString('base64'),
      };
      const t = web3.SystemInstruction.decodeTransfer(ix[0]);
      out.from = t.fromPubkey.toBase58();
      out.to = t.toPubkey.toBase58();
      out.lamports = t.lamports.toString();
      return JSON.stringify(out);
    }
    if (kind === 'build') {
      const from = new web3.PublicKey(a);
      const tx = new web3.Transaction({ feePayer: from, recentBlockhash: d });
      tx.add(web3.SystemProgram.transfer({ fromPubkey: from, toPubkey: new web3.PublicKey(b), lamports: BigInt(c) }));
      return hexOf(tx.serializeMessage());
    }
    if (kind === 'curve') {
      const bytes = Buffer.from(a, 'hex');
      let noble = true;
      try { ed25519.ExtendedPoint.fromHex(bytes); } catch (e) { noble = false; }
      return `${noble} ${web3.PublicKey.isOnCurve(bytes)}`;
    }
    return 'unknown';
  } catch (e) {
    return 'error ' + String(e.message).replace(/\s+/g, ' ');
  }
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => { if (line.trim()) console.log(answer(line)); });
