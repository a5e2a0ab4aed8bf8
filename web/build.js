// Bundles the page into dist/: index.html, main.js, main.css.

import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, 'dist');

fs.mkdirSync(dist, { recursive: true });
await build({
  entryPoints: [path.join(here, 'src/main.js'), path.join(here, 'src/main.css')],
  outdir: dist,
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['chrome100', 'firefox100', 'safari15'],
  logLevel: 'warning',
});
fs.copyFileSync(path.join(here, 'src/index.html'), path.join(dist, 'index.html'));
console.log(`page bundled in ${path.relative(process.cwd(), dist) || '.'}`);
