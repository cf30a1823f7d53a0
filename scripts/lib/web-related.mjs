// The web unit tests that read the given files, for the edit loop
// (scripts/check.sh): node scripts/lib/web-related.mjs WEB_DIR FILE...
// with the files relative to WEB_DIR; prints one test file a line, relative
// to it. A test reads a file when the file is the test itself or is reached
// from it through the files that each one names. A file names every other
// file of the tree that a quoted path in it starting with ./ or ../ leads
// to, with the module extensions or /index tried as the bundler tries them:
// its imports, dynamic imports and mocks, and also a path in a comment or a
// string, so the set is never smaller than the one that the imports give (a
// test too many runs, none is missed). A path from the web root (/…) counts
// where an import or a mock names it, not in a string (a page's "/main.tsx").
// Packages (node_modules) end the walk as they end Vitest's own.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

const MODULE = /\.(ts|tsx|js|jsx|mjs|cjs)$/;
const TEST = /\.test\.(ts|tsx)$/;
const SKIPPED = new Set(['node_modules', 'dist']);
const TRIED = ['', '.ts', '.tsx', '.js', '.jsx', '.mjs', '.cjs', '/index.ts', '/index.tsx', '/index.js'];
const PATH = /(['"`])(\.{1,2}\/[^'"`\s?#]*)(?:[?#][^'"`\s]*)?\1/g;
const FROM_ROOT = /(?:\bfrom\s*|\bimport\s*\(?\s*|\bmock\w*\(\s*)(['"`])(\/[^'"`\s?#]*)(?:[?#][^'"`\s]*)?\1/g;

function modules(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name.startsWith('.') || SKIPPED.has(entry.name)) continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (MODULE.test(entry.name)) found.push(path);
    }
  };
  walk(root);
  return found;
}

const isFile = (path) => {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
};

/** The files of the tree that the paths quoted in `file` lead to. */
function named(root, file) {
  const out = new Set();
  const text = readFileSync(file, 'utf8');
  for (const [, , path] of [...text.matchAll(PATH), ...text.matchAll(FROM_ROOT)]) {
    const base = path.startsWith('/') ? join(root, path) : resolve(dirname(file), path);
    if (!base.startsWith(root + '/') || base.includes('/node_modules/')) continue;
    const hit = TRIED.map((end) => base + end).find(isFile);
    if (hit) out.add(hit);
  }
  return out;
}

export function relatedTests(webDir, files) {
  const root = resolve(webDir);
  const changed = new Set(files.map((file) => resolve(root, file)));
  const all = modules(root);
  // Who names whom, turned round: from each changed file to the files that
  // reach it, and among them the tests.
  const namedBy = new Map();
  for (const file of all) {
    for (const target of named(root, file)) {
      if (!namedBy.has(target)) namedBy.set(target, new Set());
      namedBy.get(target).add(file);
    }
  }
  const reached = new Set(changed);
  const next = [...changed];
  while (next.length > 0) {
    for (const by of namedBy.get(next.pop()) ?? []) {
      if (!reached.has(by)) {
        reached.add(by);
        next.push(by);
      }
    }
  }
  return [...reached]
    .filter((file) => TEST.test(file) && isFile(file))
    .map((file) => relative(root, file))
    .sort();
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [webDir, ...files] = process.argv.slice(2);
  for (const test of relatedTests(webDir, files)) console.log(test);
}
