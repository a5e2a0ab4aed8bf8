// Bundles the page into dist/: index.html, main.js, main.css.

import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, 'dist');

// Each file is written beside its place and renamed into it, so a server
// reading dist/ while the page is bundled again (the tests build it in
// parallel) gets the whole old file or the whole new one, never a part.
function put(file, contents) {
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, contents);
  fs.renameSync(tmp, file);
}

fs.mkdirSync(dist, { recursive: true });
const result = await build({
  entryPoints: [path.join(here, 'src/main.js'), path.join(here, 'src/main.css')],
  outdir: dist,
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['chrome100', 'firefox100', 'safari15'],
  logLevel: 'warning',
  write: false,
});
for (const out of result.outputFiles) put(out.path, out.contents);
put(path.join(dist, 'index.html'), fs.readFileSync(path.join(here, 'src/index.html')));
console.log(`page bundled in ${path.relative(process.cwd(), dist) || '.'}`);
