// Builds one self-contained page: every {{name}} in the template is replaced by
// the text of a file, so scripts, styles and the WebAssembly module travel inside; every
// {{name:packed}} by the file deflated (raw DEFLATE, as DecompressionStream('deflate-raw') reads
// it) in base64, for a <script type="text/x-packed"> that unpack_page.js runs. A file named
// *.mjs (an ES module whose only export is its last statement, `export{a as A,...}`) goes in as a
// classic script: the module's body in a function of its own, each export set on globalThis.
//
//   node inline.mjs TEMPLATE OUTPUT name=file...
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { constants, deflateRawSync } from 'node:zlib';

const [template, output, ...pairs] = process.argv.slice(2);
if (!template || !output) {
  console.error('usage: node inline.mjs TEMPLATE OUTPUT name=file...');
  process.exit(2);
}
const parts = new Map();
for (const pair of pairs) {
  const eq = pair.indexOf('=');
  if (eq <= 0) {
    console.error(`inline: not name=file: ${pair}`);
    process.exit(2);
  }
  parts.set(pair.slice(0, eq), pair.slice(eq + 1));
}
// An ES module as a classic script, as described above.
const classic = (file, text) => {
  if (!file.endsWith('.mjs')) return text;
  const exports = /\bexport\s*\{([^}]*)\}\s*;?\s*(\/\/# sourceMappingURL=\S*\s*)?$/.exec(text);
  const body = exports ? text.slice(0, exports.index) : text;
  if (!exports || /\bimport\s*(\.meta\b|[{*'"(])|\bexport\s*[{*]|\bexport\s+(default|const|let|var|function|class)\b/.test(body)) {
    console.error(`inline: ${file} is not a module whose only export is its last statement`);
    process.exit(1);
  }
  const assignments = exports[1].split(',').map((entry) => {
    const [local, name = local] = entry.trim().split(/\s+as\s+/);
    return `globalThis[${JSON.stringify(name)}]=${local};`;
  });
  return `(()=>{'use strict';\n${body}\n${assignments.join('')}})();\n`;
};
// Inside <script> and <style> only an end tag can end the element early ("<\/" means "</" in
// a script's strings and expressions); an HTML comment opener could change how one is read.
const inlined = (file) => {
  const text = classic(file, readFileSync(file, 'utf8')).replace(/<\/(script|style)/gi, '<\\/$1');
  if (text.includes('<!--')) {
    console.error(`inline: ${file} holds "<!--", which a page cannot inline safely`);
    process.exit(1);
  }
  return text;
};
const packed = (file) => deflateRawSync(file.endsWith('.mjs') ? classic(file, readFileSync(file, 'utf8')) : readFileSync(file),
  { level: constants.Z_BEST_COMPRESSION, memLevel: 9 }).toString('base64');
const page = readFileSync(template, 'utf8').replace(/\{\{([a-z0-9_]+)(:packed)?\}\}/g, (all, name, pack) => {
  if (!parts.has(name)) {
    console.error(`inline: ${template} wants {{${name}}}, which was not given`);
    process.exit(2);
  }
  return pack ? packed(parts.get(name)) : inlined(parts.get(name));
});
writeFileSync(`${output}.tmp`, page);
renameSync(`${output}.tmp`, output);
