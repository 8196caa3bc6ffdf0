// Prints ethash values computed by @ethereumjs/ethash as "name=value" lines
// (hex without 0x), for the interop test to compare with ours.
//
// usage: node ethash_reference.mjs <package folder> <seed epochs> <cache epochs> <item indices>
// (each list comma-separated, possibly empty), e.g. ... build/npm-ethash 0,1,2 0,1 0,1,262139
//
// For every cache epoch e it prints cache_size_<e> and full_size_<e> (bytes),
// cache_hash_<e> (Keccak-256 of the whole light cache), and for every index i
// item256_<e>_<i> (the plain ethash dataset item) and item512_<e>_<i> (the
// same item mixing 512 parents, as KawPoW derives it), and l1_hash_<e>, the
// SHA-256 of the 512-parent items 0 .. 255 (the part of the dataset that
// KawPoW keeps at hand as its L1 cache).
import { createHash } from 'node:crypto'
import { pathToFileURL } from 'node:url'
import path from 'node:path'

const [dir, seedArg, cacheArg, indexArg] = process.argv.slice(2)
const dist = path.join(dir, 'node_modules', '@ethereumjs', 'ethash', 'dist', 'esm')
// index.js imports ./util.js, so both URLs name one module instance and the
// parent count set on `params` below is the one calcDatasetItem reads.
const { Ethash } = await import(pathToFileURL(path.join(dist, 'index.js')).href)
const { params, getCacheSize, getFullSize, getSeed } = await import(
  pathToFileURL(path.join(dist, 'util.js')).href
)

const hex = (b) => Buffer.from(b).toString('hex')
const list = (s) => (s ? s.split(',').map(Number) : [])
const out = []

for (const e of list(seedArg)) out.push(`seed_${e}=${hex(getSeed(new Uint8Array(32), 0, e))}`)

const ethash = new Ethash()
for (const e of list(cacheArg)) {
  const cacheSize = await getCacheSize(e)
  out.push(`cache_size_${e}=${cacheSize}`)
  out.push(`full_size_${e}=${await getFullSize(e)}`)
  ethash.mkcache(cacheSize, getSeed(new Uint8Array(32), 0, e))
  out.push(`cache_hash_${e}=${hex(ethash.cacheHash())}`)
  for (const parents of [256, 512]) {
    params.DATASET_PARENTS = parents
    for (const i of list(indexArg)) out.push(`item${parents}_${e}_${i}=${hex(ethash.calcDatasetItem(i))}`)
  }
  params.DATASET_PARENTS = 512
  const l1 = createHash('sha256')
  for (let i = 0; i < 256; i++) l1.update(ethash.calcDatasetItem(i))
  out.push(`l1_hash_${e}=${l1.digest('hex')}`)
  params.DATASET_PARENTS = 256
}

process.stdout.write(out.join('\n') + '\n')
