// One engine process spoken to in UCI. The engine drops "position", "go",
// "setoption" and "ucinewgame" while it searches, so every command goes
// through one queue: a job runs only after the previous one is finished, and
// a search is finished only when its "bestmove" has arrived.

import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

const QUERY_TIMEOUT_MS = 30000;

// Parses "info depth ... pv ..." into an object; null for lines without a
// depth and a score (currmove and progress lines).
export function parseInfo(line) {
  const words = line.trim().split(/\s+/);
  if (words[0] !== 'info') return null;
  const info = {};
  for (let i = 1; i < words.length; i++) {
    const w = words[i];
    if (w === 'pv') { info.pv = words.slice(i + 1); break; }
    if (w === 'string') return null;
    if (w === 'score') {
      const kind = words[i + 1];
      const value = Number(words[i + 2]);
      if ((kind === 'cp' || kind === 'mate') && Number.isFinite(value)) info.score = { [kind]: value };
      i += 2;
      while (words[i + 1] === 'lowerbound' || words[i + 1] === 'upperbound') { info.bound = words[i + 1]; i++; }
      continue;
    }
    if (['depth', 'seldepth', 'multipv', 'nodes', 'nps', 'hashfull', 'time', 'tbhits'].includes(w)) {
      const value = Number(words[i + 1]);
      if (Number.isFinite(value)) info[w] = value;
      i++;
    }
  }
  if (info.depth === undefined || !info.score) return null;
  if (!info.multipv) info.multipv = 1;
  if (!info.pv) info.pv = [];
  return info;
}

// The error of a job whose engine has ended: the session starts another.
function stopped(reason) {
  return Object.assign(new Error(`the engine stopped (${reason})`), { engineStopped: true });
}

export class Engine extends EventEmitter {
  constructor(path) {
    super();
    this.path = path;
    this.queue = Promise.resolve();
    this.waiter = null; // { onLine, resolve, reject } of the job reading output
    this.searching = false;
    this.exited = false;
    this.options = new Map();
    this.name = '';
    this.buffer = '';
    this.proc = spawn(path, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    this.pid = this.proc.pid;
    this.proc.stdout.setEncoding('utf8');
    this.proc.stdout.on('data', (chunk) => this.onData(chunk));
    this.proc.stdin.on('error', () => {}); // a dead engine is reported by 'exit'
    this.proc.on('error', (err) => this.onExit(`cannot start ${path}: ${err.message}`));
    this.proc.on('exit', (code, signal) => this.onExit(signal ? `signal ${signal}` : `exit code ${code}`));
  }

  onData(chunk) {
    this.buffer += chunk;
    let nl;
    while ((nl = this.buffer.indexOf('\n')) >= 0) {
      const line = this.buffer.slice(0, nl).replace(/\r$/, '');
      this.buffer = this.buffer.slice(nl + 1);
      if (this.waiter) this.waiter.onLine(line);
    }
  }

  onExit(reason) {
    if (this.exited) return;
    this.exited = true;
    this.exitReason = reason;
    this.searching = false;
    if (this.waiter) this.waiter.reject(stopped(reason));
    this.waiter = null;
    this.emit('exit', reason);
  }

  send(line) {
    if (!this.exited) this.proc.stdin.write(line + '\n');
  }

  // Sends the lines and collects output until `done(line)` is true; resolves
  // with the collected lines. Only called from inside a queued job.
  exchange(lines, done, timeoutMs = QUERY_TIMEOUT_MS) {
    if (this.exited) return Promise.reject(stopped(this.exitReason));
    return new Promise((resolve, reject) => {
      const got = [];
      const timer = timeoutMs ? setTimeout(() => {
        this.waiter = null;
        reject(new Error('the engine did not answer in time'));
      }, timeoutMs) : null;
      this.waiter = {
        onLine: (line) => {
          got.push(line);
          if (done(line)) {
            if (timer) clearTimeout(timer);
            this.waiter = null;
            resolve(got);
          }
        },
        resolve,
        reject: (err) => { if (timer) clearTimeout(timer); reject(err); },
      };
      for (const l of lines) this.send(l);
    });
  }

  // Runs `job` after every job queued before it. A failed job does not
  // block the ones after it.
  enqueue(job) {
    const run = this.queue.then(job);
    this.queue = run.catch(() => {});
    return run;
  }

  start() {
    return this.enqueue(async () => {
      const lines = await this.exchange(['uci'], (l) => l === 'uciok');
      for (const l of lines) {
        let m = /^id name (.*)$/.exec(l);
        if (m) this.name = m[1];
        m = /^option name (.+?) type (\w+)(.*)$/.exec(l);
        if (m) {
          const opt = { type: m[2] };
          const min = /\bmin (-?\d+)/.exec(m[3]);
          const max = /\bmax (-?\d+)/.exec(m[3]);
          if (min) opt.min = Number(min[1]);
          if (max) opt.max = Number(max[1]);
          this.options.set(m[1], opt);
        }
      }
      await this.exchange(['isready'], (l) => l === 'readyok');
    });
  }

  hasOption(name) {
    return this.options.has(name);
  }

  // Commands that print nothing, then "isready" so that the job ends when
  // the engine has read them.
  command(lines) {
    return this.enqueue(() => this.exchange([...lines, 'isready'], (l) => l === 'readyok'));
  }

  // Sets a position and reads back what the engine made of it: its FEN, the
  // checking squares and the legal moves. Rejects with the engine's own
  // complaint, marked `refused`, when it refused the position.
  describe(positionCommand) {
    return this.enqueue(async () => {
      const shown = await this.exchange([positionCommand, 'd'], (l) => l.startsWith('Checkers:'));
      const complaint = shown.find((l) => l.startsWith('info string'));
      if (complaint) {
        const err = new Error(complaint.replace(/^info string\s*/, ''));
        err.refused = true;
        throw err;
      }
      const fenLine = shown.find((l) => l.startsWith('Fen:'));
      const checkLine = shown.find((l) => l.startsWith('Checkers:'));
      const perft = await this.exchange(['go perft 1'], (l) => /^nodes \d+/.test(l));
      const legal = [];
      for (const l of perft) {
        const m = /^([a-i][0-9][a-i][0-9]) \d+$/.exec(l);
        if (m) legal.push(m[1]);
      }
      return {
        fen: fenLine ? fenLine.slice(4).trim() : '',
        checkers: checkLine ? checkLine.slice(9).trim().split(/\s+/).filter(Boolean) : [],
        legal,
      };
    });
  }

  // Queues a search; `onInfo` gets each parsed info line. Resolves with
  // { move, ponder } from the "bestmove" line (move null for "(none)").
  // `token` lets the caller call it off with cancel() even before it starts.
  search(goCommand, onInfo, token = { cancelled: false }) {
    return this.enqueue(async () => {
      if (token.cancelled || this.exited) return { move: null, ponder: null };
      this.searching = true;
      this.current = token;
      try {
        const answer = this.exchange([goCommand], (l) => {
          if (l.startsWith('info')) {
            const info = parseInfo(l);
            if (info) onInfo(info);
          }
          return l.startsWith('bestmove');
        }, 0);
        if (token.moveNow) this.send('stop');
        const lines = await answer;
        const words = lines[lines.length - 1].split(/\s+/);
        const move = words[1] && words[1] !== '(none)' ? words[1] : null;
        const ponder = words[2] === 'ponder' && words[3] ? words[3] : null;
        return { move, ponder };
      } finally {
        this.searching = false;
        this.current = null;
      }
    });
  }

  // Calls a search off: a queued one never starts, a running one is asked
  // to stop and its job finishes on its "bestmove".
  cancel(token) {
    token.cancelled = true;
    if (this.searching && this.current === token) this.send('stop');
  }

  // Ends a search early with the best move found so far, which its job
  // then returns as usual.
  moveNow(token) {
    token.moveNow = true;
    if (this.searching && this.current === token) this.send('stop');
  }

  kill() {
    if (!this.exited) {
      this.send('quit');
      this.proc.kill('SIGKILL');
    }
  }
}
