// The independent side of btc_js_interop_test: reads one request per line
// from standard input and writes one answer line each. Requests:
//   xpub <text> <index>        -> the child's extended key text (public step)
//   addr <net> <script hex>    -> the address text of a script, or "none"
//   script <net> <address>     -> the output script of an address, or "none"
//   b58 <payload hex>          -> the Base58Check text
//   seg <hrp> <version> <hex>  -> the segwit text (bech32 for 0, bech32m else)
//   num <n>                    -> the minimal push of a script number
//   htlc <net> <claim key> <refund key> <hash> <after|older> <n>
//                              -> "<witness script> <P2WSH output script> <address>"
//   sighash <tx> <index> <script code> <value>
//                              -> the BIP-143 SIGHASH_ALL hash of an input
// <net> is bitcoin, testnet, regtest, litecoin, litecoin-test, litecoin-regtest.
const { HDKey } = require('@scure/bip32');
const bitcoin = require('bitcoinjs-lib');
const bs58check = require('bs58check').default || require('bs58check');
const { bech32, bech32m } = require('bech32');

const litecoin = (hrp, pkh, sh) => ({ ...bitcoin.networks.bitcoin, bech32: hrp, pubKeyHash: pkh, scriptHash: sh });
const nets = {
  bitcoin: bitcoin.networks.bitcoin,
  testnet: bitcoin.networks.testnet,
  regtest: bitcoin.networks.regtest,
  litecoin: litecoin('ltc', 48, 50),
  'litecoin-test': litecoin('tltc', 111, 58),
  'litecoin-regtest': litecoin('rltc', 111, 58),
};
const versions = {
  xpub: { private: 0x0488ade4, public: 0x0488b21e },
  tpub: { private: 0x04358394, public: 0x043587cf },
};

function answer(line) {
  const [kind, a, b, c, d, e, f] = line.trim().split(' ');
  try {
    if (kind === 'xpub') {
      const key = HDKey.fromExtendedKey(a, versions[a.slice(0, 4)]);
      return key.deriveChild(Number(b)).publicExtendedKey;
    }
    if (kind === 'addr') return bitcoin.address.fromOutputScript(Buffer.from(b, 'hex'), nets[a]);
    if (kind === 'script') return bitcoin.address.toOutputScript(b, nets[a]).toString('hex');
    if (kind === 'b58') return bs58check.encode(Buffer.from(a, 'hex'));
    if (kind === 'num') return bitcoin.script.compile([bitcoin.script.number.encode(Number(a))]).toString('hex');
    if (kind === 'htlc') {
      const ops = bitcoin.opcodes;
      const witness = bitcoin.script.compile([
        Buffer.from(b, 'hex'), ops.OP_CHECKSIG, ops.OP_NOTIF,
        Buffer.from(c, 'hex'), ops.OP_CHECKSIGVERIFY, bitcoin.script.number.encode(Number(f)),
        e === 'after' ? ops.OP_CHECKLOCKTIMEVERIFY : ops.OP_CHECKSEQUENCEVERIFY,
        ops.OP_ELSE, ops.OP_SIZE, bitcoin.script.number.encode(32), ops.OP_EQUALVERIFY,
        ops.OP_SHA256, Buffer.from(d, 'hex'), ops.OP_EQUAL, ops.OP_ENDIF,
      ]);
      const p = bitcoin.payments.p2wsh({ redeem: { output: witness }, network: nets[a] });
      return [witness.toString('hex'), p.output.toString('hex'), p.address].join(' ');
    }
    if (kind === 'sighash') {
      const tx = bitcoin.Transaction.fromHex(a);
      return tx.hashForWitnessV0(Number(b), Buffer.from(c, 'hex'), Number(d), bitcoin.Transaction.SIGHASH_ALL).toString('hex');
    }
    if (kind === 'seg') {
      const coder = Number(b) === 0 ? bech32 : bech32m;
      return coder.encode(a, [Number(b), ...coder.toWords(Buffer.from(c, 'hex'))]);
    }
  } catch (e) {
    return 'none';
  }
  return 'unknown request';
}

let input = '';
process.stdin.on('data', (d) => (input += d));
process.stdin.on('end', () => {
  const out = input.split('\n').filter((l) => l.trim()).map(answer);
  process.stdout.write(out.join('\n') + '\n');
});
