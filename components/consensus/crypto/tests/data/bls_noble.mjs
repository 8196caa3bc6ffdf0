// Independent BLS12-381 computations for the interop test, with @noble/curves
// (G1 keys, G2 signatures). Arguments, all hex unless named:
//   noble_dir sig_dst pop_dst message sk1 sk2 sk3 our_sig1 our_agg our_pop1 bad_pop1
// Prints one "name=value" line per result.
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [nobleDir, sigDst, popDst, msgHex, sk1, sk2, sk3, ourSig1, ourAgg, ourPop1, badPop1] =
  process.argv.slice(2);
const { bls12_381 } = await import(
  pathToFileURL(join(nobleDir, 'node_modules/@noble/curves/bls12-381.js')).href);
const bls = bls12_381.longSignatures;

const hex = (b) => Buffer.from(b).toString('hex');
const bytes = (h) => Uint8Array.from(Buffer.from(h, 'hex'));
const safe = (f) => { try { return f(); } catch { return false; } };

const msg = bytes(msgHex);
const sks = [sk1, sk2, sk3].map(bytes);
const pks = sks.map((sk) => bls.getPublicKey(sk));
const hm = bls.hash(msg, sigDst);
const sigs = sks.map((sk) => bls.sign(hm, sk));
const pop1 = bls.sign(bls.hash(pks[0].toBytes(true), popDst), sks[0]);
const aggKey = bls.aggregatePublicKeys(pks);
const hpop = bls.hash(pks[0].toBytes(true), popDst);

const out = {
  pk1: hex(pks[0].toBytes(true)),
  pk2: hex(pks[1].toBytes(true)),
  pk3: hex(pks[2].toBytes(true)),
  sig1: bls.Signature.toHex(sigs[0]),
  agg: bls.Signature.toHex(bls.aggregateSignatures(sigs)),
  pop1: bls.Signature.toHex(pop1),
  verify_our_sig1: safe(() => bls.verify(bytes(ourSig1), hm, pks[0])),
  verify_our_sig1_wrong_dst: safe(() => bls.verify(bytes(ourSig1), bls.hash(msg, popDst), pks[0])),
  verify_our_agg: safe(() => bls.verify(bytes(ourAgg), hm, aggKey)),
  verify_our_pop1: safe(() => bls.verify(bytes(ourPop1), hpop, pks[0])),
  verify_bad_pop1: safe(() => bls.verify(bytes(badPop1), hpop, pks[0])),
};
for (const [k, v] of Object.entries(out)) console.log(`${k}=${v}`);
