// Keys that share one value of the C++ standard library's string hash as the
// program's compiler ships it (64-bit, a fixed seed), as a sender who knows
// that hash would write them: 16 ASCII characters each. The hash takes two
// 8-byte blocks, mixes each by an invertible step and folds it in with an xor
// and a multiplication; the first block is free, the second is solved for so
// that the state after it is one chosen value, and kept when all its bytes are
// ASCII (one in 256). The arithmetic is 64-bit, kept as two 32-bit halves.

const TWO32 = 2 ** 32;
const split = (big) => [Number(big >> 32n), Number(big & 0xffffffffn)];

// The low 64 bits of (ah:al) * (bh:bl), left in R (no allocation: the
// search below runs this some hundred million times).
const R = new Uint32Array(2);
function mul(ah, al, bh, bl) {
  const a0 = al & 0xffff;
  const a1 = al >>> 16;
  const b0 = bl & 0xffff;
  const b1 = bl >>> 16;
  const p00 = a0 * b0;
  const mid = a0 * b1 + a1 * b0; // below 2^33
  const midLow = (mid & 0xffff) * 65536; // mid's low 16 bits moved up
  const low = p00 + midLow; // below 2^33
  const carry = low >= TWO32 ? 1 : 0;
  R[0] = a1 * b1 + (mid - (mid & 0xffff)) / 65536 + carry + Math.imul(ah, bl) + Math.imul(al, bh);
  R[1] = low;
}
const MASK = 0xffffffffffffffffn;
const MUL_BIG = 0xc6a4a7935bd1e995n;
function inverse(a) {
  let x = a;
  for (let i = 0; i < 6; i += 1) x = (x * (2n - a * x)) & MASK;
  return x;
}
const [MH, ML] = split(MUL_BIG);
const [IH, IL] = split(inverse(MUL_BIG));
const [SH, SL] = split(0xc70f6907n ^ ((16n * MUL_BIG) & MASK));
const [KH, KL] = split(0x243f6a8885a308d3n); // every key's state after the second block's xor

// The second block for a first block (ah:al), left in R (high, low): mix is
// x*M, then x ^= x >> 47, then x*M; unmix undoes it with the inverse of M.
function secondBlock(ah, al) {
  mul(ah, al, MH, ML);
  mul(R[0], (R[1] ^ (R[0] >>> 15)) >>> 0, MH, ML);
  mul((R[0] ^ SH) >>> 0, (R[1] ^ SL) >>> 0, MH, ML);
  mul((R[0] ^ KH) >>> 0, (R[1] ^ KL) >>> 0, IH, IL);
  mul(R[0], (R[1] ^ (R[0] >>> 15)) >>> 0, IH, IL);
}

const DIGITS = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const CODES = [...DIGITS].map((c) => c.charCodeAt(0));
const chars = (w) => String.fromCharCode(w & 0xff, (w >>> 8) & 0xff, (w >>> 16) & 0xff, w >>> 24);

const made = [];
// One search at a time: a second caller waits for the first and reads on from
// where it stopped.
let searching = Promise.resolve();

/**
 * `count` distinct keys of one hash value (the same list each call, grown as
 * needed). The search takes seconds; it gives the event loop its turn every
 * million tries, so that groups running beside it are not held up.
 */
export function keysOfOneHash(count) {
  const run = searching.then(() => grow(count));
  searching = run.catch(() => {});
  return run;
}

async function grow(count) {
  for (let n = made.next ?? 0; made.length < count; n += 1) {
    if (n % 1_000_000 === 0) await new Promise((resolve) => setImmediate(resolve));
    // The first block: "h" and n in seven base-62 digits, least first.
    let rest = n;
    let al = 0x68;
    for (let i = 1; i < 4; i += 1, rest = Math.floor(rest / 62)) al |= CODES[rest % 62] << (8 * i);
    let ah = 0;
    for (let i = 0; i < 4; i += 1, rest = Math.floor(rest / 62)) ah |= CODES[rest % 62] << (8 * i);
    al >>>= 0;
    ah >>>= 0;
    secondBlock(ah, al);
    made.next = n + 1;
    if (((R[0] | R[1]) & 0x80808080) !== 0) continue;
    made.push(chars(al) + chars(ah) + chars(R[1]) + chars(R[0]));
  }
  return made.slice(0, count);
}

/** An object of `count` such keys, each of value 0. */
export async function objectOfOneHash(count) {
  return Object.fromEntries((await keysOfOneHash(count)).map((key) => [key, 0]));
}
