// The independent side of btc_js_interop_test: reads one request per line
// from standard input and writes one answer line each. Requests:
//   xpub <text> <index>        -> the child's extended key text (public step)
//   addr <net> <script hex>    -> the address text of a script, or "none"
//   script <net> <address>     -> the output script of an address, or "none"
//   b58 <payload hex>          -> the Base58Check text
//   seg <hrp> <version> <hex>  -> the segwit text (bech32 for 0, bech32m else)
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
  const [kind, a, b, c] = line.trim().split(' ');
  try {
    if (kind === 'xpub') {
      const key = HDKey.fromExtendedKey(a, versions[a.slice(0, 4)]);
      return key.deriveChild(Number(b)).publicExtendedKey;
    }
    if (kind === 'addr') return bitcoin.address.fromOutputScript(Buffer.from(b, 'hex'), nets[a]);
    if (kind === 'script') return bitcoin.address.toOutputScript(b, nets[a]).toString('hex');
    if (kind === 'b58') return bs58check.encode(Buffer.from(a, 'hex'));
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
