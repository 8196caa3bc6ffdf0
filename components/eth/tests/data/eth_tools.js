// Helpers of the eth interop tests, run by node with NODE_PATH at the
// pinned packages (build/npm-eth/node_modules):
//   node eth_tools.js compile            the runtime code of TestUsdc.sol,
//                                        compiled by solc, as 0x-hex
//   node eth_tools.js decode < lines     each line a raw signed transaction
//                                        in hex; prints one JSON line each,
//                                        as @ethereumjs/tx reads it
const fs = require('fs');
const path = require('path');

function compile() {
  const solc = require('solc');
  const source = fs.readFileSync(path.join(__dirname, 'TestUsdc.sol'), 'utf8');
  const input = {
    language: 'Solidity',
    sources: { 'TestUsdc.sol': { content: source } },
    settings: {
      evmVersion: 'paris',
      optimizer: { enabled: true, runs: 200 },
      outputSelection: { '*': { '*': ['evm.deployedBytecode.object'] } },
    },
  };
  const modules = process.env.NODE_PATH.split(path.delimiter)[0];
  const findImports = (p) => {
    try {
      return { contents: fs.readFileSync(path.join(modules, p), 'utf8') };
    } catch (e) {
      return { error: 'not found: ' + p };
    }
  };
  const out = JSON.parse(solc.compile(JSON.stringify(input), { import: findImports }));
  const errors = (out.errors || []).filter((e) => e.severity === 'error');
  if (errors.length) {
    process.stderr.write(errors.map((e) => e.formattedMessage).join('\n'));
    process.exit(1);
  }
  process.stdout.write('0x' + out.contracts['TestUsdc.sol'].TestUsdc.evm.deployedBytecode.object + '\n');
}

function decode() {
  const { TransactionFactory } = require('@ethereumjs/tx');
  const { hexToBytes, bytesToHex } = require('@ethereumjs/util');
  const lines = fs.readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
  for (const line of lines) {
    try {
      const tx = TransactionFactory.fromSerializedData(hexToBytes('0x' + line.trim()));
      const j = tx.toJSON();
      process.stdout.write(JSON.stringify({
        type: tx.type,
        hash: bytesToHex(tx.hash()),
        from: tx.getSenderAddress().toString(),
        valid: tx.isValid() && tx.verifySignature(),
        chainId: j.chainId,
        nonce: j.nonce,
        maxPriorityFeePerGas: j.maxPriorityFeePerGas,
        maxFeePerGas: j.maxFeePerGas,
        gasLimit: j.gasLimit,
        to: j.to,
        value: j.value,
        data: j.data,
        accessList: j.accessList,
        yParity: j.v,
        r: j.r,
        s: j.s,
      }) + '\n');
    } catch (e) {
      process.stdout.write(JSON.stringify({ error: String(e.message || e) }) + '\n');
    }
  }
}

const mode = process.argv[2];
if (mode === 'compile') compile();
else if (mode === 'decode') decode();
else {
  process.stderr.write('usage: eth_tools.js compile|decode\n');
  process.exit(2);
}
