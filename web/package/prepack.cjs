// SPDX-License-Identifier: GPL-3.0-or-later
// Run by `npm pack` and `npm publish` before they pack: copies the licence
// text (the repository's COPYING) into the package and stops with an error
// when the engine's files are missing, which the wasm build puts here.
const fs = require('fs');
const path = require('path');

const here = __dirname;
const licence = path.join(here, '..', '..', 'COPYING');
if (fs.existsSync(licence)) fs.copyFileSync(licence, path.join(here, 'COPYING'));
const needed = ['COPYING', 'marbeval.js', 'marbeval.wasm', 'marbeval-threads.js', 'marbeval-threads.wasm', 'marbeval-threads.worker.js'];
const missing = needed.filter((file) => !fs.existsSync(path.join(here, file)));
if (missing.length > 0) {
  console.error(`marbeval: cannot pack without ${missing.join(', ')}.`);
  if (missing.some((file) => file !== 'COPYING'))
    console.error('Build the engine first, in the repository: emcmake cmake -S web/engine -B build-web && cmake --build build-web -j 2');
  process.exit(1);
}
