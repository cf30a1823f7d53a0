// ZIP archives for the update tests, made in memory from files given as
// [[name, Buffer], ...]: stored (uncompressed), or with `deflate` compressed,
// so that a small package can unpack to a large folder. A file given as
// [name, Buffer, { method, body }] is written with that method number and
// those bytes as its data, its sizes and CRC those of the Buffer (or the
// CRC given as `crc`).
// `streamedZipOf` makes archives that only a reader going front to back can
// read, and `lzmaBody` the start of an LZMA entry's data.
import zlib from 'node:zlib';

const table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

function localHeader(name, { method = 0, flags = 0, crc = 0, packed = 0, size = 0 } = {}) {
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(flags, 6);
  local.writeUInt16LE(method, 8); local.writeUInt32LE(crc, 14); local.writeUInt32LE(packed, 18);
  local.writeUInt32LE(size, 22); local.writeUInt16LE(name.length, 26);
  return Buffer.concat([local, name]);
}

function dataDescriptor(crc, packed, size) {
  const descriptor = Buffer.alloc(16);
  descriptor.writeUInt32LE(0x08074b50, 0); descriptor.writeUInt32LE(crc, 4);
  descriptor.writeUInt32LE(packed, 8); descriptor.writeUInt32LE(size, 12);
  return descriptor;
}

export function zipOf(files, { deflate = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  // The same content is compressed once.
  const packed = new Map();
  for (const [name, data, raw] of files) {
    const n = Buffer.from(name);
    if (!packed.has(data)) packed.set(data, { crc: crc32(data), body: deflate ? zlib.deflateRawSync(data) : data });
    const crc = raw?.crc ?? packed.get(data).crc;
    const body = raw ? raw.body : packed.get(data).body;
    const method = raw ? raw.method : deflate ? 8 : 0;
    const local = localHeader(n, { method, crc, packed: body.length, size: data.length });
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6);
    central.writeUInt16LE(method, 10); central.writeUInt32LE(crc, 16); central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(data.length, 24); central.writeUInt16LE(n.length, 28); central.writeUInt32LE(offset, 42);
    locals.push(local, body);
    centrals.push(central, n);
    offset += local.length + body.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(files.length, 8); end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(dir.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

// Stored entries whose sizes follow their data in a data descriptor, cut
// off where the central directory begins. A file's data that holds
// `descriptorLookAlike` seems to end there to a reader that takes the first
// descriptor signature for the end: the entries after it are found only by
// a reader that checks the descriptor's CRC.
export function streamedZipOf(files) {
  const parts = [];
  for (const [name, data] of files) {
    const crc = crc32(data);
    parts.push(localHeader(Buffer.from(name), { flags: 8 }), data, dataDescriptor(crc, data.length, data.length));
  }
  parts.push(Buffer.from('PK\x01\x02', 'latin1'), Buffer.alloc(42));
  return Buffer.concat(parts);
}

// A data descriptor of wrong CRC, then the signature that begins a central directory.
export const descriptorLookAlike = Buffer.concat([dataDescriptor(0, 2, 2), Buffer.from('PK\x01\x02', 'latin1')]);

// The start of an LZMA entry's data (method 14): the version, the size of
// the properties (5), the lc/lp/pb byte and the dictionary's size, then
// `rest`.
export function lzmaBody(dictionary, rest = Buffer.alloc(16)) {
  const head = Buffer.alloc(9);
  head.writeUInt16LE(0x1409, 0); head.writeUInt16LE(5, 2); head.writeUInt8(0x5d, 4); head.writeUInt32LE(dictionary, 5);
  return Buffer.concat([head, rest]);
}
