// SPDX-License-Identifier: GPL-3.0-or-later
// The npm package as `npm pack` makes it: with the engine's files and the
// licence text, and an error, not a package without the engine, before the
// wasm build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const packageDir = fileURLToPath(new URL('../../package', import.meta.url));
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const pack = (dir) => spawnSync(npm, ['pack', '--dry-run', '--json'], { cwd: dir, encoding: 'utf8' });
const engineMissing = existsSync(join(packageDir, 'marbeval.wasm')) ? false : 'no engine in web/package (build the wasm first)';

test('npm pack: the engine, both builds, and the licence', { skip: engineMissing, timeout: 60000 }, () => {
  const run = pack(packageDir);
  assert.equal(run.status, 0, run.stderr);
  const files = JSON.parse(run.stdout)[0].files.map((f) => f.path);
  for (const file of ['COPYING', 'README.md', 'index.mjs', 'index.d.mts', 'bin/marbeval.cjs', 'marbeval.js', 'marbeval.wasm', 'marbeval-threads.js', 'marbeval-threads.wasm', 'marbeval-threads.worker.js'])
    assert.ok(files.includes(file), file);
});

test('npm pack before the wasm build stops with the reason', { timeout: 60000 }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'marbeval-pack-'));
  try {
    for (const file of ['package.json', 'prepack.cjs', 'index.mjs', 'index.d.mts', 'README.md', 'bin'])
      cpSync(join(packageDir, file), join(dir, file), { recursive: true });
    const run = pack(dir);
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /cannot pack without COPYING, marbeval\.js, marbeval\.wasm/);
    assert.match(run.stderr, /Build the engine first/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
