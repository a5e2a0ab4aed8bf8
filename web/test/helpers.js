// Starting the server on a free port and talking to it like a page does.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const enginePath = process.env.TAVRIN_ENGINE || path.resolve(webDir, '../build/tavrin');

// Generous: the machine may be busy with builds and matches.
export const WAIT_MS = 60000;

export function startServer(args = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(process.execPath, [path.join(webDir, 'server.js'), '--port', '0', '--engine', enginePath, ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    const timer = setTimeout(() => reject(new Error('server did not start: ' + err)), WAIT_MS);
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ proc, port: Number(m[1]), url: m[0], stop: () => stopProcess(proc), output: () => out });
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`server ended (${code}): ${err}`));
    });
  });
}

export function stopProcess(proc) {
  return new Promise((resolve) => {
    if (proc.exitCode !== null || proc.signalCode !== null) return resolve();
    proc.on('exit', () => resolve());
    proc.kill('SIGTERM');
  });
}

// A socket whose messages can be awaited one kind at a time.
export class Client {
  constructor(port) {
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
    this.messages = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => this.ws.on('close', (code) => resolve(code)));
    this.ws.on('message', (data) => {
      this.messages.push(JSON.parse(data.toString()));
      this.wake();
    });
    this.opened = new Promise((resolve, reject) => {
      this.ws.on('open', resolve);
      this.ws.on('error', reject);
    });
  }

  wake() {
    for (const w of this.waiters.slice()) w();
  }

  // A string goes as it is, a Buffer as a binary frame, anything else as JSON.
  send(obj) {
    this.ws.send(typeof obj === 'string' || Buffer.isBuffer(obj) ? obj : JSON.stringify(obj));
  }

  // The first message not yet taken that satisfies `pred`; earlier
  // non-matching messages stay for later calls.
  next(pred, what = 'a message') {
    return new Promise((resolve, reject) => {
      const look = () => {
        const i = this.messages.findIndex(pred);
        if (i < 0) return false;
        const [m] = this.messages.splice(i, 1);
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== look);
        resolve(m);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== look);
        reject(new Error(`timed out waiting for ${what}; got ${JSON.stringify(this.messages).slice(0, 500)}`));
      }, WAIT_MS);
      if (!look()) this.waiters.push(look);
    });
  }

  nextType(type) {
    return this.next((m) => m.type === type, `"${type}"`);
  }

  close() {
    this.ws.close();
    return this.closed;
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function waitFor(cond, what, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out: ${what}`);
}

// The coordinate moves of a PGN file of test/fixtures, read with a plain
// pattern (comments and tags dropped): the reference the page's results are
// held against.
export function fixtureMoves(name) {
  const text = fs.readFileSync(path.join(webDir, 'test', 'fixtures', name), 'utf8');
  const body = text.split('\n').filter((l) => !l.startsWith('[')).join(' ').replace(/\{[^}]*\}/g, ' ');
  return body.split(/\s+/).filter((w) => /^[a-i][0-9][a-i][0-9]$/.test(w));
}
