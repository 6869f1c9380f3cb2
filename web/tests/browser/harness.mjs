// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: a static server for dist/ on a free localhost
// port, and headless Chromium (Debian's, found on PATH) through playwright-core.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

export const webDir = fileURLToPath(new URL('../..', import.meta.url));
export const distDir = join(webDir, 'dist');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.bin': 'application/octet-stream',
};

// The headers that make a page cross-origin isolated (shared memory, threads).
export const isolationHeaders = {
  'cross-origin-opener-policy': 'same-origin',
  'cross-origin-embedder-policy': 'require-corp',
};

// Serves root on 127.0.0.1, with extra headers on every answer; resolves to
// { url, close }.
export function serve(root = distDir, headers = {}) {
  const server = createServer(async (request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    // An engine whose wasm file is missing, for the test of its message.
    if (path === '/nowasm/marbeval.js') path = '/engine/marbeval.js';
    let file = normalize(join(root, path));
    if (!file.startsWith(root)) return response.writeHead(403).end();
    try {
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, { ...headers, 'content-type': types[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end('not found');
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

// Chromium's path, or null: $CHROMIUM, else chromium or chromium-browser on PATH.
export function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim() || null;
    } catch {}
  }
  return null;
}

// Why the browser tests cannot run here, or null when they can.
export async function whyNot() {
  if (!existsSync(join(distDir, 'index.html'))) return 'the page is not built (npm run build)';
  if (!existsSync(join(distDir, 'engine', 'marbeval.wasm')))
    return 'the page has no engine (build the wasm first: tools/web-tests.sh does)';
  if (findChromium() === null) return 'no Chromium on PATH (Debian package chromium)';
  try {
    await import('playwright-core');
  } catch {
    return 'playwright-core is not installed (npm ci)';
  }
  return null;
}

export async function launch() {
  const { chromium } = await import('playwright-core');
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}
