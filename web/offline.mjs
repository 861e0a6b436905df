// Writes the pages' service worker: the template's {{files}} becomes the list of the files it
// keeps (their names, beside it) and {{digest}} a digest of their bytes, so each build whose
// files differ brings a worker that differs.
//
//   node offline.mjs TEMPLATE OUTPUT FILE...
import { createHash } from 'node:crypto';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { basename } from 'node:path';

const [template, output, ...files] = process.argv.slice(2);
if (!template || !output || files.length === 0) {
  console.error('usage: node offline.mjs TEMPLATE OUTPUT FILE...');
  process.exit(2);
}
const hash = createHash('sha256');
for (const file of files) hash.update(basename(file)).update('\0').update(readFileSync(file));
const names = files.map((file) => basename(file));
const worker = readFileSync(template, 'utf8')
  .replace('{{digest}}', hash.digest('hex').slice(0, 16))
  .replace('{{files}}', JSON.stringify(names));
writeFileSync(`${output}.tmp`, worker);
renameSync(`${output}.tmp`, output);
