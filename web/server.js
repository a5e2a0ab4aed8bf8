// The local web board: serves the bundled page on 127.0.0.1 and gives each
// connected page its own engine process over a WebSocket.
//
//   node server.js [--port N] [--engine PATH] [--max-connections N] [--page DIR]

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { Session } from './lib/session.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const HOST = '127.0.0.1';

function usage(problem) {
  if (problem) console.error(`server: ${problem}`);
  console.error('usage: node server.js [--port N (default 8080)] [--engine PATH (default ../build/tavrin)] [--max-connections N (default 4)] [--page DIR (default dist, the bundled page)]');
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { port: 8080, engine: path.resolve(here, '../build/tavrin'), maxConnections: 4, page: path.join(here, 'dist') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') {
      const v = value();
      opts.port = Number(v);
      if (!/^\d+$/.test(v) || opts.port > 65535) usage(`not a port: ${v}`);
    } else if (a === '--engine') {
      opts.engine = path.resolve(value());
    } else if (a === '--max-connections') {
      const v = value();
      opts.maxConnections = Number(v);
      if (!/^\d+$/.test(v) || opts.maxConnections < 1) usage(`not a count: ${v}`);
    } else if (a === '--page') {
      opts.page = path.resolve(value());
    } else if (a === '--help' || a === '-h') {
      usage();
    } else {
      usage(`unknown argument ${a}`);
    }
  }
  return opts;
}

// The page's files by request path. A path is looked up as it was sent:
// nothing is decoded and no "." or ".." is resolved, so no request can name a
// file that is not in this table (other spellings of these paths get 404).
const FILES = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/index.html': ['index.html', 'text/html; charset=utf-8'],
  '/main.js': ['main.js', 'text/javascript; charset=utf-8'],
  '/main.css': ['main.css', 'text/css; charset=utf-8'],
};

function answer(res, status, text) {
  res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', 'content-length': Buffer.byteLength(text) }).end(text);
}

function serveFile(dist, req, res) {
  // The page asks for its files by path; a request target of another form
  // (absolute, "*") is no request of the page's. It gets the empty 400 that
  // Node's parser gives a request line it cannot read.
  if (!req.url.startsWith('/')) {
    res.writeHead(400, { connection: 'close', 'content-length': 0 }).end();
    return;
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    answer(res, 405, 'method not allowed\n');
    return;
  }
  const pathname = req.url.split('?')[0];
  if (pathname === '/favicon.ico') {
    res.writeHead(204).end();
    return;
  }
  const entry = Object.hasOwn(FILES, pathname) ? FILES[pathname] : null;
  if (!entry) {
    answer(res, 404, 'not found\n');
    return;
  }
  fs.readFile(path.join(dist, entry[0]), (err, data) => {
    if (err) {
      answer(res, 500, `the page is not built (${path.join(dist, entry[0])}: ${err.code}): run "make play" or "npm run build" in web/\n`);
      return;
    }
    res.writeHead(200, { 'content-type': entry[1], 'content-length': data.length, 'cache-control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : data);
  });
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  try {
    fs.accessSync(opts.engine, fs.constants.X_OK);
  } catch {
    console.error(`server: no engine at ${opts.engine}: build it with "make" or give --engine PATH`);
    process.exit(1);
  }
  const server = http.createServer((req, res) => serveFile(opts.page, req, res));

  // Only this server's own page may start engines: a page from any other
  // site (another port of this machine included, or a name that merely
  // begins like ours) could otherwise open sockets to this port. A client
  // that is not a browser sends no Origin and is let in. The port is the one
  // listened on, known once listening; a browser leaves out port 80.
  let ownOrigin = null;
  const originOk = (origin) => !origin || (ownOrigin !== null && ownOrigin.test(origin));
  const wss = new WebSocketServer({
    server,
    path: '/ws',
    // Messages up to this size are read and refused with a message; past it
    // ws closes the socket (1009) without reading on.
    maxPayload: 8 * 1024 * 1024,
    verifyClient: ({ origin }) => originOk(origin),
  });
  let open = 0;
  const sessions = new Set();

  wss.on('connection', (ws) => {
    const send = (obj) => {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(obj));
    };
    if (open >= opts.maxConnections) {
      send({ type: 'error', fatal: true, message: `too many boards open (at most ${opts.maxConnections}): close another tab and reload` });
      ws.close(1013, 'too many connections');
      return;
    }
    open++;
    const session = new Session(opts.engine, send);
    sessions.add(session);
    let closed = false;
    const end = () => {
      if (closed) return;
      closed = true;
      open--;
      sessions.delete(session);
      session.close();
    };
    ws.on('close', end);
    ws.on('error', end);
    ws.on('message', (data, isBinary) => {
      if (isBinary) {
        send({ type: 'error', message: 'messages are JSON text, not binary' });
        return;
      }
      session.receive(data.toString('utf8'));
    });
    session.chain = session.chain.then(() => session.open()).catch((err) => {
      send({ type: 'error', fatal: true, message: `cannot start the engine: ${err.message}` });
    });
  });
  wss.on('error', () => {}); // the HTTP server reports listening errors below

  server.on('error', (err) => {
    if (err.code === 'EADDRINUSE') {
      console.error(`server: port ${opts.port} on ${HOST} is taken by another program; choose another with --port N (make play PORT=N)`);
    } else {
      console.error(`server: cannot listen on ${HOST}:${opts.port}: ${err.message}`);
    }
    process.exit(1);
  });
  server.listen(opts.port, HOST, () => {
    const port = server.address().port;
    ownOrigin = new RegExp(`^http://(?:127\\.0\\.0\\.1|localhost)${port === 80 ? '(?::80)?' : `:${port}`}$`);
    console.log(`Tavrin board: http://${HOST}:${server.address().port}/`);
  });

  const shutdown = () => {
    for (const session of sessions) session.close();
    for (const ws of wss.clients) ws.terminate();
    server.close();
    process.exit(0);
  };
  process.on('SIGINT', shutdown);
  process.on('SIGTERM', shutdown);
}

main();
