// Draws the pages' app icons as PNG files: a small maze in the game's colours, the player in
// one corner and the goal in the other.
//
//   node icons.mjs FOLDER [SIZE...]   writes FOLDER/icon-SIZE.png for each SIZE (pixels a side;
//                                     192 and 512, the pages' sizes, when none is named)
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

// 16 x 16 cells: + frame, # wall, y the player, O the goal, . floor.
const art = [
  '................',
  '................',
  '..++++++++++++..',
  '..+#########.+..',
  '..+y#.......#+..',
  '..+.#.#####.#+..',
  '..+...#...#..+..',
  '..+####.#.##.+..',
  '..+.....#..#.+..',
  '..+.#####.##.+..',
  '..+.#...#..#.+..',
  '..+.#.#.##.#.+..',
  '..+...#....#O+..',
  '..++++++++++++..',
  '................',
  '................',
];
const colours = { '.': [0, 0, 0], '+': [0xee, 0xee, 0x66], '#': [0x88, 0x88, 0x88],
                  y: [0xff, 0xff, 0xff], O: [0x44, 0xdd, 0x44] };

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// The icon at size x size pixels, as PNG bytes (8-bit RGB, no filter).
function png(size) {
  const rowBytes = 1 + 3 * size;
  const raw = Buffer.alloc(rowBytes * size);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      const rgb = colours[art[Math.floor((y * 16) / size)][Math.floor((x * 16) / size)]];
      raw.set(rgb, y * rowBytes + 1 + 3 * x);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB, deflate, no filter method, no interlace
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

const [folder, ...named] = process.argv.slice(2);
const sizes = named.length > 0 ? named.map(Number) : [192, 512];
if (!folder || !sizes.every((size) => Number.isInteger(size) && size >= 16)) {
  console.error('usage: node icons.mjs FOLDER [SIZE...]   (sizes: whole numbers of pixels, 16 or more)');
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
for (const size of sizes) {
  const out = join(folder, `icon-${size}.png`);
  writeFileSync(`${out}.tmp`, png(size));
  renameSync(`${out}.tmp`, out);
}
