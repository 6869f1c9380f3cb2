// SPDX-License-Identifier: GPL-3.0-or-later
import { defineConfig } from 'vite';

// Relative addresses, so that dist/ works from any folder of any static server;
// public/engine (marbeval.js and marbeval.wasm, from the wasm build) is copied as is.
export default defineConfig({
  base: './',
  build: {
    outDir: 'dist',
    target: 'es2022',
    chunkSizeWarningLimit: 1024,
  },
});
