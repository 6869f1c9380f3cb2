#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// `npx marbeval`: the engine as a command-line UCI engine, as `node marbeval.js`.
require('../marbeval.js');
