// Baseline of the Socket.IO benchmark: the official JavaScript client from npm doing sequential
// acknowledged round trips against tests/node/server.js.
//
//   node bench_client.js <server url>
//
// Prints {"ready":true} once connected; then, for every line "<n>" on standard input, runs n
// round trips and prints {"rate": round trips per second, "median_us": median round-trip time}.
// Ends when standard input closes.
'use strict';
const readline = require('readline');
const { io } = require('socket.io-client');

const [url] = process.argv.slice(2);
const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
let seq = 0;

function run(count) {
  const latencies = new Float64Array(count);
  let i = 0;
  const start = process.hrtime.bigint();
  const one = () => {
    const sent = process.hrtime.bigint();
    socket.emit('ack', { seq: seq++ }, () => {
      latencies[i] = Number(process.hrtime.bigint() - sent) / 1000;
      i += 1;
      if (i < count) return one();
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      const sorted = Array.from(latencies).sort((a, b) => a - b);
      process.stdout.write(JSON.stringify({ rate: count / seconds, median_us: sorted[Math.floor(count / 2)] }) + '\n');
    });
  };
  one();
}

socket.on('connect_error', (err) => {
  process.stdout.write(JSON.stringify({ error: String(err && err.message) }) + '\n');
  process.exit(1);
});
socket.on('connect', () => {
  process.stdout.write(JSON.stringify({ ready: true }) + '\n');
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => run(Number(line) || 1000));
  lines.on('close', () => process.exit(0));
});
