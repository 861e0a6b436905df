// Builds one self-contained page: every {{name}} in the template is replaced by
// the text of a file, so scripts, styles and the WebAssembly module travel inside.
//
//   node inline.mjs TEMPLATE OUTPUT name=file...
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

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
  // Inside <script> and <style> only an end tag can end the element early ("<\/" means "</" in
  // a script's strings and expressions); an HTML comment opener could change how one is read.
  const file = pair.slice(eq + 1);
  const text = readFileSync(file, 'utf8').replace(/<\/(script|style)/gi, '<\\/$1');
  if (text.includes('<!--')) {
    console.error(`inline: ${file} holds "<!--", which a page cannot inline safely`);
    process.exit(1);
  }
  parts.set(pair.slice(0, eq), text);
}
const page = readFileSync(template, 'utf8').replace(/\{\{([a-z0-9_]+)\}\}/g, (all, name) => {
  if (!parts.has(name)) {
    console.error(`inline: ${template} wants {{${name}}}, which was not given`);
    process.exit(2);
  }
  return parts.get(name);
});
writeFileSync(`${output}.tmp`, page);
renameSync(`${output}.tmp`, output);
