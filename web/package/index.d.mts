// SPDX-License-Identifier: GPL-3.0-or-later
// Types of the marbeval package's wrapper (index.mjs).

/** Where the engine runs and how it starts. */
export interface StartOptions {
  /** Browser: the address of marbeval.js (default: beside index.mjs). */
  workerUrl?: string | URL;
  /** Browser: a worker already started on marbeval.js. */
  worker?: Worker;
  /**
   * The threaded build (marbeval-threads.js), whose Threads option runs up to
   * the machine's cores; default: in a browser whether the page is
   * cross-origin isolated (crossOriginIsolated), under Node.js false.
   */
  threads?: boolean;
  /** Node.js: the path of marbeval.js (default: beside index.mjs). */
  script?: string;
  /** Node.js: command-line words for the engine, as for the native one. */
  args?: string[];
}

/** A test for a line: the word it starts with, a pattern, or a predicate. */
export type LineTest = string | RegExp | ((line: string) => boolean);

/** The engine, spoken to in UCI (or xboard) text, one line at a time. */
export declare class Marbeval {
  /**
   * Starts the engine: a Web Worker in a browser, a child process under
   * Node.js; under Node.js it rejects when the script cannot be read.
   */
  static start(options?: StartOptions): Promise<Marbeval>;

  /** Resolves with the exit status once the engine has ended (null when terminated). */
  readonly exited: Promise<number | null>;

  /** Sends one line of input, or several separated by line ends. */
  send(line: string): void;
  /** Calls listener with every line the engine prints; returns the unsubscriber. */
  onLine(listener: (line: string) => void): () => void;
  /** Calls listener with the reason when the engine fails to load or crashes. */
  onError(listener: (reason: string) => void): () => void;
  /** The engine's lines from now on; the iteration ends when the engine does. */
  lines(): AsyncIterableIterator<string>;
  /**
   * The first line from now on that passes test; rejects after timeoutMs (0:
   * never), when the engine fails, and when it ends or is terminated first.
   */
  waitFor(test: LineTest, timeoutMs?: number): Promise<string>;
  /** Sends line and resolves with every line up to and including the one that passes until. */
  command(line: string, until: LineTest, timeoutMs?: number): Promise<string[]>;
  /** "uci": the engine's name and its "option name ..." lines. */
  uci(timeoutMs?: number): Promise<{ name: string; options: string[] }>;
  /** "isready", resolved at "readyok". */
  ready(timeoutMs?: number): Promise<void>;
  /**
   * Worker only: writes bytes to path in the engine's memory file system, for
   * example a Polyglot book that "setoption name BookFile value <path>" then reads.
   */
  writeFile(path: string, bytes: Uint8Array | ArrayBuffer): void;
  /** Sends "quit" and resolves with the exit status. */
  quit(): Promise<number | null>;
  /** Ends the engine at once; a waitFor() still waiting is rejected. */
  terminate(): void;
}
