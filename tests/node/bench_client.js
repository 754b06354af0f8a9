// Baseline of the Socket.IO benchmark: the official JavaScript client from npm (protocol 4)
// against tests/node/server.js.
//
//   node bench_client.js <server url>
//
// Prints {"ready":true} once connected; then, for every line on standard input:
//   "<n>" or "ack <n>"   n sequential acknowledged round trips of a small object:
//                        {"rate": round trips per second, "median_us": median round-trip time}
//   "pipe <n>"           n small events without acknowledgement, then one acknowledged event
//                        as a barrier: {"rate": events per second (n / time to the barrier's ack)}
//   "bin <n> <bytes>"    n sequential round trips of a binary payload of that many bytes,
//                        acknowledged with the same bytes: {"rate", "median_us"}
// Ends when standard input closes.
'use strict';
const readline = require('readline');
const { io } = require('socket.io-client');

const [url] = process.argv.slice(2);
const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
let seq = 0;

function report(count, start, latencies) {
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const result = { rate: count / seconds };
  if (latencies) result.median_us = Array.from(latencies).sort((a, b) => a - b)[Math.floor(count / 2)];
  process.stdout.write(JSON.stringify(result) + '\n');
}

// Sequential round trips; `payload` makes each one's argument.
function roundTrips(count, payload) {
  const latencies = new Float64Array(count);
  let i = 0;
  const start = process.hrtime.bigint();
  const one = () => {
    const sent = process.hrtime.bigint();
    socket.emit('ack', payload(), () => {
      latencies[i] = Number(process.hrtime.bigint() - sent) / 1000;
      i += 1;
      if (i < count) return one();
      report(count, start, latencies);
    });
  };
  one();
}

function pipelined(count) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i += 1) socket.emit('noop', { seq: seq++ });
  socket.emit('ack', { seq: seq++ }, () => report(count, start, null));
}

function run(line) {
  const [mode, a, b] = line.trim().split(/\s+/);
  if (mode === 'pipe') return pipelined(Number(a) || 10000);
  if (mode === 'bin') {
    const bytes = Buffer.alloc(Number(b) || 1 << 20);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7) & 255;
    return roundTrips(Number(a) || 10, () => bytes);
  }
  const count = mode === 'ack' ? Number(a) : Number(mode);
  return roundTrips(count || 1000, () => ({ seq: seq++ }));
}

socket.on('connect_error', (err) => {
  process.stdout.write(JSON.stringify({ error: String(err && err.message) }) + '\n');
  process.exit(1);
});
socket.on('connect', () => {
  process.stdout.write(JSON.stringify({ ready: true }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', run);
  lines.on('close', () => process.exit(0));
});
