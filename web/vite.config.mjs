// SPDX-License-Identifier: GPL-3.0-or-later
import { defineConfig } from 'vite';

// Relative addresses, so that dist/ works from any folder of any static server;
// public/engine (the engine's two builds, from the wasm build) is copied as is.
// The dev server and `npm run preview` (port 8000) send the two headers that
// make the page cross-origin isolated, so that it gets shared memory and the
// engine's threaded build; a server without them gets the one-thread build.
const isolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

export default defineConfig({
  base: './',
  server: { headers: isolation },
  preview: { port: 8000, strictPort: true, headers: isolation },
  build: {
    outDir: 'dist',
    target: 'es2022',
    chunkSizeWarningLimit: 1024,
  },
});
