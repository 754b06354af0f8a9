// Test peer of the Socket.IO client: the real Socket.IO server from npm (protocol 4, with the
// option that also accepts protocol-3 clients) on a free loopback port.
//
//   node server.js            listens on 127.0.0.1, port 0; the first stdout line is {"port":N}
//   node server.js --tls KEY CERT   the same over TLS (wss://) with that key and certificate
//   node server.js --eio4-only      the server's default configuration: protocol-4 clients only
//   node server.js --ping MS        the server pings every MS milliseconds (MS more to answer)
//
// Messages may be up to 64 MB (the default limit of 1 MB is below the benchmark's 1 MiB).
// The namespaces "/chat" and "/private" answer the same commands; "/private" accepts only the
// auth payload {"token":"secret"} (protocol 4; protocol-3 clients send none) and refuses others
// with the connect error "not authorized".
//
// The process ends when its standard input closes, so a test that dies takes its server along.
// Clients drive it with events:
//
//   echo ...args         the server emits "echo" with the same arguments back
//   ack ...args, cb      the acknowledgement carries the same arguments back
//   ackLater ms, cb      the acknowledgement ["late"] comes after ms milliseconds ({ms} or a number)
//   broadcast data       every connected client receives "news" with data
//   raw text             text goes out as one WebSocket text frame, unchanged (malformed frames)
//   ping                 the server sends an Engine.IO ping ("2"); the client's pong is reported
//                        back with the event "ponged" instead of being handled by the server
//   mute                 the server stops answering the client's pings
//   drop                 the server closes the Engine.IO connection (WebSocket close)
//   kill                 the server tears the TCP connection down without a close frame
//   kick                 the server disconnects the socket (Socket.IO disconnect packet, then close)
//   header name, cb      the acknowledgement carries that handshake header
//   stats cb             {clients, protocol, connections, sid}: live clients, this client's
//                        protocol, connections accepted since start, this client's session id
//   describe ...args, cb the acknowledgement describes the arguments: a binary one as
//                        {"hex": its bytes in hex}, the others as they came
//   ask name, arg        the server emits name with arg (a hex text {"hex":...} becomes bytes)
//                        waiting for the client's acknowledgement; the answer comes back as
//                        the event "answered" with the answer's arguments described
//   frames [{text}|{hex}...]  each element goes out as one raw WebSocket frame: text, or the
//                        bytes of the hex text as a binary frame (malformed binary packets)
//   leave                the server disconnects this namespace's socket only
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { Server } = require('socket.io');

const args = process.argv.slice(2);
const option = (name) => { const at = args.indexOf(name); return at < 0 ? undefined : args[at + 1]; };
const httpServer = args[0] === '--tls'
  ? https.createServer({ key: fs.readFileSync(args[1]), cert: fs.readFileSync(args[2]) })
  : http.createServer();
const ping = Number(option('--ping') || 0);
const io = new Server(httpServer, {
  ...(args.includes('--eio4-only') ? {} : { allowEIO3: true }),
  serveClient: false,
  pingInterval: ping || 25000,
  pingTimeout: ping || 20000,
  maxHttpBufferSize: 64e6,
});

let connections = 0;

const describe = (values) => values.map((v) => (Buffer.isBuffer(v) ? { hex: v.toString('hex') } : v));
const undescribe = (v) => (v && typeof v === 'object' && typeof v.hex === 'string' ? Buffer.from(v.hex, 'hex') : v);

io.of('/private').use((socket, next) => {
  const auth = socket.handshake.auth || {};
  if (auth.token === 'secret') next();
  else next(new Error('not authorized'));
});

for (const name of ['/chat', '/private']) {
  io.of(name).on('connection', (socket) => {
    socket.on('echo', (...args) => socket.emit('echo', ...args));
    socket.on('ack', (...args) => { if (typeof args[args.length - 1] === 'function') args.pop()(...args); });
    socket.on('describe', (...args) => { if (typeof args[args.length - 1] === 'function') { const cb = args.pop(); cb(...describe(args)); } });
    socket.on('whoami', (cb) => { if (typeof cb === 'function') cb({ nsp: socket.nsp.name, auth: socket.handshake.auth }); });
    socket.on('leave', () => socket.disconnect());
  });
}

io.on('connection', (socket) => {
  connections += 1;
  const conn = socket.conn;
  let muted = false;
  let catchPong = false;

  // Engine.IO packets pass through here before the server handles them.
  const transport = conn.transport;
  const handlers = transport.listeners('packet');
  transport.removeAllListeners('packet');
  transport.on('packet', (packet) => {
    if (packet.type === 'pong' && catchPong) {
      catchPong = false;
      socket.emit('ponged');
      return;
    }
    if (packet.type === 'ping' && muted) return;
    for (const handler of handlers) handler(packet);
  });

  const lastIsCallback = (args) => args.length && typeof args[args.length - 1] === 'function';
  // Commands that answer through an acknowledgement ignore calls without one.
  const reply = (cb, ...values) => { if (typeof cb === 'function') cb(...values); };

  socket.on('echo', (...args) => socket.emit('echo', ...args));
  socket.on('ack', (...args) => {
    if (lastIsCallback(args)) args.pop()(...args);
  });
  socket.on('ackLater', (arg, cb) => {
    const ms = arg && typeof arg === 'object' ? Number(arg.ms) : Number(arg);
    setTimeout(() => reply(cb, 'late'), ms);
  });
  socket.on('broadcast', (data) => io.emit('news', data));
  socket.on('raw', (text) => conn.transport.socket.send(String(text)));
  socket.on('ping', () => {
    catchPong = true;
    conn.transport.socket.send('2');
  });
  socket.on('mute', () => { muted = true; });
  socket.on('drop', () => conn.close());
  socket.on('kill', () => conn.transport.socket.terminate());
  socket.on('kick', () => socket.disconnect(true));
  socket.on('header', (name, cb) => reply(cb, socket.handshake.headers[String(name).toLowerCase()] ?? null));
  socket.on('describe', (...args) => {
    if (lastIsCallback(args)) { const cb = args.pop(); cb(...describe(args)); }
  });
  socket.on('ask', (name, arg) => {
    socket.emit(String(name), undescribe(arg), (...answer) => socket.emit('answered', ...describe(answer)));
  });
  socket.on('frames', (list) => {
    for (const f of list || []) {
      if (typeof f.text === 'string') conn.transport.socket.send(f.text);
      else conn.transport.socket.send(Buffer.from(String(f.hex), 'hex'), { binary: true });
    }
  });
  socket.on('leave', () => socket.disconnect());
  socket.on('whoami', (cb) => reply(cb, { nsp: socket.nsp.name, auth: socket.handshake.auth }));
  socket.on('stats', (cb) => reply(cb, { clients: io.engine.clientsCount, protocol: conn.protocol, connections, sid: conn.id }));
});

httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: httpServer.address().port }) + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
