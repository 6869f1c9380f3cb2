// SPDX-License-Identifier: GPL-3.0-or-later
// Runs ahead of the engine's generated loader. It connects the engine's input
// and output to its host, as a UCI engine speaks over pipes:
// - in a Web Worker, each message is one or more input lines, and each line
//   the engine prints is posted back as one string;
// - under Node.js (`node marbeval.js`), lines come from standard input and go
//   to standard output.
// protocol/webio.cpp reads the text through Module.marbevalTake and waits in
// Module.marbevalWait and Module.marbevalYield, which give the event loop its
// turns while the engine runs.
// The threaded build (marbeval-threads.js) runs this in its helpers' workers
// as well, which take nothing of it: their loader sets ENVIRONMENT_IS_PTHREAD.
// Its pool of helper workers is Module.marbevalHelperCount large.
var Module = typeof Module != 'undefined' ? Module : {};

(function () {
  if (Module.ENVIRONMENT_IS_PTHREAD) return;
  const inNode =
    typeof process == 'object' && typeof process.versions == 'object' && typeof process.versions.node == 'string';
  const inWorker = !inNode && typeof importScripts == 'function';

  // As many helpers as the machine has cores less one, within the engine's
  // 64 threads: the browser's count, or the cores this process may run on.
  // At least one: the loader never starts the engine with an empty pool.
  let cores = 1;
  if (inNode) {
    const os = require('os');
    cores = typeof os.availableParallelism == 'function' ? os.availableParallelism() : os.cpus().length;
  } else if (typeof navigator == 'object' && navigator.hardwareConcurrency > 0) {
    cores = navigator.hardwareConcurrency;
  }
  Module.marbevalHelperCount = Math.max(1, Math.min(cores, 64) - 1);

  // Input not yet taken, as UTF-8 byte arrays, the first one read from offset.
  const pending = [];
  let offset = 0;
  let ended = false;
  let wake = null;

  function wakeEngine() {
    if (wake === null) return;
    const resume = wake;
    wake = null;
    resume();
  }

  function give(bytes) {
    if (bytes.length === 0) return;
    pending.push(bytes);
    wakeEngine();
  }

  function endInput() {
    ended = true;
    wakeEngine();
  }

  // Set by the engine's benchmark, which reads no input.
  Module.marbevalInputHeld = false;
  Module.marbevalTake = function (buffer, size) {
    if (Module.marbevalInputHeld) return -1;
    if (pending.length === 0) return ended ? 0 : -1;
    let n = 0;
    while (n < size && pending.length > 0) {
      const first = pending[0];
      const count = Math.min(size - n, first.length - offset);
      HEAPU8.set(first.subarray(offset, offset + count), buffer + n);
      n += count;
      offset += count;
      if (offset === first.length) {
        pending.shift();
        offset = 0;
      }
    }
    return n;
  };

  Module.marbevalWait = function () {
    return new Promise(function (resolve) {
      if (pending.length > 0 || ended) resolve();
      else wake = resolve;
    });
  };

  // A turn of the event loop without the few milliseconds that a timer of
  // zero delay may wait: setImmediate under Node.js, a message to itself in
  // a worker.
  if (inNode) {
    Module.marbevalYield = function () {
      return new Promise(function (resolve) {
        setImmediate(resolve);
      });
    };
  } else {
    const channel = new MessageChannel();
    const resumes = [];
    channel.port1.onmessage = function () {
      resumes.shift()();
    };
    Module.marbevalYield = function () {
      return new Promise(function (resolve) {
        resumes.push(resolve);
        channel.port2.postMessage(0);
      });
    };
  }

  // main() returns long after the loader called it: its first wait for input
  // unwound it, and the loader took that for its end. The process (or the
  // worker) ends once the engine's main loop really does.
  Module.postRun = [
    function () {
      if (Asyncify.currData)
        Asyncify.whenDone().then(function (status) {
          exit(status);
        });
    },
  ];

  if (inWorker) {
    const encoder = new TextEncoder();
    // Files that came before the file system was set up, written once it is.
    let filesBeforeStart = [];
    function writeFile(path, data) {
      const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
      const folder = path.slice(0, path.lastIndexOf('/'));
      if (folder !== '') FS.mkdirTree(folder);
      FS.writeFile(path, bytes);
    }
    Module.preRun = [
      function () {
        for (const file of filesBeforeStart) writeFile(file.file, file.data);
        filesBeforeStart = null;
      },
    ];
    // A string is input text, one line or several. { file, data } writes data
    // (bytes) to the path file in the engine's memory file system, for the
    // BookFile option to read: send it ahead of the "setoption" line.
    // { exitNotice: true } asks for { exit: status } when the engine ends;
    // without it every message the worker posts is an output line.
    let exitNotice = false;
    self.onmessage = function (event) {
      const data = event.data;
      if (typeof data === 'string') {
        give(encoder.encode(data.endsWith('\n') ? data : data + '\n'));
      } else if (data && data.exitNotice === true) {
        exitNotice = true;
      } else if (data && typeof data.file === 'string') {
        try {
          if (filesBeforeStart !== null) filesBeforeStart.push(data);
          else writeFile(data.file, data.data);
        } catch (error) {
          console.error('marbeval: cannot write ' + data.file + ': ' + error);
        }
      }
    };
    Module.print = function (line) {
      postMessage(line);
    };
    Module.printErr = function (line) {
      console.error(line);
    };
    Module.onExit = function (status) {
      if (exitNotice) postMessage({ exit: status });
      self.close();
    };
    // "marbeval.js?bench" runs the benchmark, as the command line's word does.
    const query = self.location.search.replace(/^\?/, '');
    if (query !== '') Module.arguments = query.split('&').map(decodeURIComponent);
    // The wasm file beside this script, fetched here so that a failure says
    // which file and why; a server that gives it another type than
    // application/wasm still works.
    Module.instantiateWasm = function (imports, receive) {
      const url = new URL(self.location.pathname.replace(/\.js$/, '.wasm'), self.location.href).href;
      fetch(url, { credentials: 'same-origin' })
        .then(function (response) {
          if (!response.ok) throw new Error('cannot load ' + url + ': HTTP ' + response.status);
          const type = response.headers.get('content-type') || '';
          if (type.startsWith('application/wasm')) return WebAssembly.instantiateStreaming(response, imports);
          return response.arrayBuffer().then(function (bytes) {
            return WebAssembly.instantiate(bytes, imports);
          });
        })
        .then(function (result) {
          receive(result.instance, result.module);
        })
        .catch(function (error) {
          Module.onAbort(error.message || String(error));
        });
      return {};
    };
    // A failure that stops the engine (its wasm file missing, say) reaches the
    // page as the worker's error event, with the reason as its message.
    Module.onAbort = function (reason) {
      setTimeout(function () {
        throw new Error('marbeval: ' + reason);
      });
    };
  } else if (inNode) {
    const fs = require('fs');
    // The loader would fetch() a file path, which Node.js refuses.
    Module.wasmBinary = fs.readFileSync(__filename.replace(/\.js$/, '.wasm'));
    Module.print = function (line) {
      process.stdout.write(line + '\n');
    };
    Module.printErr = function (line) {
      process.stderr.write(line + '\n');
    };
    // The engine reads the real files (a book, marbevalbook.pgn in the working
    // directory) by their own paths: each top folder of the real file system
    // is mounted at its place, all but the devices that the engine's own
    // standard streams use.
    Module.preRun = [
      function () {
        for (const name of fs.readdirSync('/')) {
          if (name === 'dev' || name === 'proc' || name === 'sys') continue;
          const real = '/' + name;
          let isFolder = false;
          try {
            isFolder = fs.statSync(real).isDirectory();
          } catch (error) {}
          if (!isFolder) continue;
          try {
            FS.mkdir(real);
          } catch (error) {}
          try {
            FS.mount(NODEFS, { root: real }, real);
          } catch (error) {}
        }
        try {
          FS.chdir(process.cwd());
        } catch (error) {}
      },
    ];
    // "bench" searches with no input, as the native engine does with its
    // standard input replaced; every other command line reads it.
    if (!process.argv.slice(2).includes('bench')) {
      process.stdin.on('data', function (chunk) {
        give(new Uint8Array(chunk));
      });
      process.stdin.on('end', endInput);
    }
  }
})();
