// Test peer of the Socket.IO client: the real Socket.IO server from npm (protocol 4, with the
// option that also accepts protocol-3 clients) on a free loopback port.
//
//   node server.js            listens on 127.0.0.1, port 0; the first stdout line is {"port":N}
//   node server.js --tls KEY CERT   the same over TLS (wss://) with that key and certificate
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
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { Server } = require('socket.io');

const args = process.argv.slice(2);
const httpServer = args[0] === '--tls'
  ? https.createServer({ key: fs.readFileSync(args[1]), cert: fs.readFileSync(args[2]) })
  : http.createServer();
const io = new Server(httpServer, {
  allowEIO3: true,
  serveClient: false,
  pingInterval: 25000,
  pingTimeout: 20000,
});

let connections = 0;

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
  socket.on('stats', (cb) => reply(cb, { clients: io.engine.clientsCount, protocol: conn.protocol, connections, sid: conn.id }));
});

httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: httpServer.address().port }) + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
