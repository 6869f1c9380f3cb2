// SPDX-License-Identifier: GPL-3.0-or-later
// A small typed wrapper (index.d.mts) around the engine's UCI text: in a
// browser it runs marbeval.js in a Web Worker, under Node.js in a child
// process; either way lines go in with send() and come out through onLine(),
// lines() or the promise of waitFor().

const inNode =
  typeof process === 'object' &&
  typeof process.versions === 'object' &&
  typeof process.versions.node === 'string' &&
  typeof window === 'undefined';

// The address of marbeval.js beside this module (a page whose bundler puts it
// elsewhere passes workerUrl). Not new URL(..., import.meta.url), which
// bundlers would copy as an asset of their own.
function defaultWorkerUrl(file = 'marbeval.js') {
  return String(import.meta.url).replace(/[^/?#]*([?#].*)?$/, file);
}

function lineTest(test) {
  if (typeof test === 'function') return test;
  if (test instanceof RegExp) return (line) => test.test(line);
  return (line) => line === test || line.startsWith(test + ' ');
}

export class Marbeval {
  #send;
  #stop;
  #listeners = new Set();
  #errorListeners = new Set();
  #failure = null;
  #exitCode = undefined;
  #exitResolve;
  // Why no more lines come: set when the engine ends or is terminated.
  #endReason = null;

  /** Prefer Marbeval.start(); this takes a transport already set up. */
  constructor(transport) {
    this.#send = transport.send;
    this.#stop = transport.stop;
    this.exited = new Promise((resolve) => (this.#exitResolve = resolve));
    transport.connect(
      (line) => {
        for (const listener of [...this.#listeners]) listener(line);
      },
      (message) => {
        this.#failure = message;
        for (const listener of [...this.#errorListeners]) listener(message);
      },
      (code, detail) => {
        this.#exitCode = code;
        this.#end(`the engine ended (exit status ${code})${detail ? ': ' + detail : ''}`, code);
      },
    );
  }

  #end(reason, code) {
    if (this.#endReason === null) this.#endReason = reason;
    this.#exitResolve(code);
  }

  /** Starts the engine: a Web Worker in a browser, a child process under Node.js. */
  static async start(options = {}) {
    // The threaded build needs shared memory, which a browser gives only a
    // cross-origin isolated page.
    const threads = options.threads ?? (!inNode && globalThis.crossOriginIsolated === true);
    const file = threads ? 'marbeval-threads.js' : 'marbeval.js';
    if (!inNode || options.worker || options.workerUrl) {
      const worker = options.worker ?? new Worker(options.workerUrl ?? defaultWorkerUrl(file));
      return new Marbeval(workerTransport(worker, options.workerUrl));
    }
    return new Marbeval(await processTransport(options, file));
  }

  /** Sends one line (or several, separated by line ends) of UCI input. */
  send(line) {
    this.#send(line);
  }

  /** Calls listener with every line the engine prints; returns the unsubscriber. */
  onLine(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Calls listener with the reason when the engine fails (cannot load, crashes). */
  onError(listener) {
    this.#errorListeners.add(listener);
    if (this.#failure !== null) listener(this.#failure);
    return () => this.#errorListeners.delete(listener);
  }

  /** The engine's lines from now on, as an async iterator; ends when the engine does. */
  lines() {
    const waiting = [];
    let wake = null;
    let done = false;
    const push = (line) => {
      waiting.push(line);
      if (wake) wake();
    };
    const off = this.onLine(push);
    this.exited.then(() => {
      done = true;
      if (wake) wake();
    });
    return {
      [Symbol.asyncIterator]() {
        return this;
      },
      async next() {
        while (waiting.length === 0 && !done) await new Promise((resolve) => (wake = resolve));
        wake = null;
        if (waiting.length > 0) return { value: waiting.shift(), done: false };
        off();
        return { value: undefined, done: true };
      },
      async return() {
        off();
        done = true;
        return { value: undefined, done: true };
      },
    };
  }

  /**
   * The first line from now on that passes test (a word the line starts with,
   * a RegExp or a predicate); rejects after timeoutMs, when the engine fails,
   * and when it ends or is terminated first.
   */
  waitFor(test, timeoutMs = 0) {
    const passes = lineTest(test);
    return new Promise((resolve, reject) => {
      let timer = null;
      let settled = false;
      const finish = () => {
        settled = true;
        off();
        offError();
        if (timer !== null) clearTimeout(timer);
      };
      const off = this.onLine((line) => {
        if (!passes(line)) return;
        finish();
        resolve(line);
      });
      const offError = this.onError((message) => {
        finish();
        reject(new Error(message));
      });
      if (settled) return;
      this.exited.then(() => {
        if (settled) return;
        finish();
        reject(new Error(`no line "${test}" from the engine: ${this.#endReason}`));
      });
      if (timeoutMs > 0)
        timer = setTimeout(() => {
          finish();
          reject(new Error(`no line "${test}" from the engine within ${timeoutMs} ms`));
        }, timeoutMs);
    });
  }

  /** Sends line and gathers every line up to and including the one that passes until. */
  async command(line, until, timeoutMs = 0) {
    const gathered = [];
    const off = this.onLine((l) => gathered.push(l));
    try {
      const waiting = this.waitFor(until, timeoutMs);
      this.send(line);
      await waiting;
      return gathered;
    } finally {
      off();
    }
  }

  /** "uci": the engine's name and its option lines, once "uciok" came. */
  async uci(timeoutMs = 0) {
    const lines = await this.command('uci', 'uciok', timeoutMs);
    const name = lines.find((l) => l.startsWith('id name '))?.slice(8) ?? '';
    return { name, options: lines.filter((l) => l.startsWith('option name ')) };
  }

  /** "isready", answered by "readyok": every line sent before it has been read. */
  async ready(timeoutMs = 0) {
    await this.command('isready', 'readyok', timeoutMs);
  }

  /**
   * Writes bytes to path in the worker's in-memory file system (a Polyglot
   * book for the BookFile option, say). Worker only: under Node.js the engine
   * reads the real file system.
   */
  writeFile(path, bytes) {
    this.#send({ file: path, data: bytes });
  }

  /** Sends "quit" and waits until the engine has ended. */
  async quit() {
    this.send('quit');
    return this.exited;
  }

  /** Ends the engine at once; what waits for a line is rejected. */
  terminate() {
    this.#stop();
    if (this.#exitCode === undefined) this.#end('the engine was terminated', null);
  }
}

function workerTransport(worker, url) {
  return {
    connect(onLine, onError, onExit) {
      worker.postMessage({ exitNotice: true });
      worker.addEventListener('message', (event) => {
        if (typeof event.data === 'string') onLine(event.data);
        else if (event.data && event.data.exit !== undefined) onExit(event.data.exit);
      });
      worker.addEventListener('error', (event) => {
        event.preventDefault();
        onError(
          event.message
            ? event.message.replace(/^Uncaught (Error: )?/, '')
            : `the engine's worker script could not be loaded${url ? ' from ' + url : ''}`,
        );
      });
    },
    send(line) {
      worker.postMessage(line);
    },
    stop() {
      worker.terminate();
    },
  };
}

async function processTransport(options, file) {
  const childProcess = 'node:child_process';
  const url = 'node:url';
  const fsPromises = 'node:fs/promises';
  const { spawn } = await import(/* @vite-ignore */ childProcess);
  const { fileURLToPath } = await import(/* @vite-ignore */ url);
  const { access } = await import(/* @vite-ignore */ fsPromises);
  const script = options.script ?? fileURLToPath(defaultWorkerUrl(file));
  try {
    await access(script);
  } catch (error) {
    throw new Error(`cannot start the engine: ${error.message}`);
  }
  const child = spawn(process.execPath, [script, ...(options.args ?? [])], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  // Its error output goes on to ours; the last of it tells why it failed.
  let errorTail = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    process.stderr.write(text);
    errorTail = (errorTail + text).slice(-2000);
  });
  return {
    connect(onLine, onError, onExit) {
      let rest = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (text) => {
        rest += text;
        let end;
        while ((end = rest.indexOf('\n')) >= 0) {
          onLine(rest.slice(0, end));
          rest = rest.slice(end + 1);
        }
      });
      child.on('error', (error) => onError(error.message));
      // After the pipe's last lines, which may come after the process ended.
      child.on('close', (code, signal) => {
        if (rest !== '') onLine(rest);
        const lastError = errorTail.trim().split('\n').pop() ?? '';
        onExit(code, signal ? `signal ${signal}` : code !== 0 ? lastError : '');
      });
      child.stdin.on('error', () => {});
    },
    send(line) {
      if (typeof line !== 'string') throw new Error('writeFile works in a worker only');
      child.stdin.write(line.endsWith('\n') ? line : line + '\n');
    },
    stop() {
      child.kill();
    },
  };
}
