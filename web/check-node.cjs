// SPDX-License-Identifier: GPL-3.0-or-later
// Exits 0 when this Node.js can build the page (Vite 7) and run the browser
// tests (playwright-core): 20.19 or later, or 22.12 or later; else says so on
// standard error and exits 1. The engine and its Node.js tests need only 18.
const [major, minor] = process.versions.node.split('.').map(Number);
const ok = (major === 20 && minor >= 19) || major === 21 || (major === 22 && minor >= 12) || major > 22;
if (!ok)
  console.error(
    `Node.js ${process.version} cannot build the page or run the browser tests: ` +
      'Vite 7 and playwright-core need 20.19 or later, or 22.12 or later (Debian 13 has 20.19)',
  );
process.exit(ok ? 0 : 1);
