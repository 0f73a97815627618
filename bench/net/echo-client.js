// The Node side of the echo comparison: a `ws` client doing what the Kelvo client does in the
// benchmark, one message in flight at a time against the same peer, for a number of seconds.
//   node echo-client.js URL SECONDS SALT BODY_BYTES
// Round trips of the first 0.3 s warm the JIT up and are not counted (the Kelvo side skips the
// same). Prints {"roundTrips":N,"seconds":S}. Frames carry a correct length and CRC (the peer checks
// both); the token is left zero, as the peer does not decrypt it.
'use strict';
const path = require('path');
const zlib = require('zlib');
const WebSocket = require(path.join(__dirname, '..', '..', 'tests', 'peers', 'node_modules', 'ws'));

const [url, secondsText, saltText, bodyText] = process.argv.slice(2);
const seconds = Number(secondsText || '2');
const salt = Buffer.from(saltText || 'kelvoNS', 'utf8');
const body = Buffer.alloc(Number(bodyText || '16'), 7);

function clientFrame(id, payload) {
  const frame = Buffer.alloc(24 + payload.length);
  frame.writeInt32LE(20 + payload.length, 0);
  frame.writeInt32LE(id, 16);
  payload.copy(frame, 24);
  frame.writeUInt32LE(zlib.crc32(frame.subarray(8), zlib.crc32(salt)), 4);
  return frame;
}

const ws = new WebSocket(url);
const WARM_UP = 0.3;
let roundTrips = 0;
let opened = 0n;
let started = 0n;
ws.on('open', () => {
  opened = process.hrtime.bigint();
  ws.send(clientFrame(1, body));
});
ws.on('message', () => {
  const now = process.hrtime.bigint();
  if (started === 0n) {
    if (Number(now - opened) / 1e9 >= WARM_UP) started = now;
    ws.send(clientFrame(1, body));
    return;
  }
  roundTrips += 1;
  const elapsed = Number(now - started) / 1e9;
  if (elapsed < seconds) {
    ws.send(clientFrame(1, body));
  } else {
    process.stdout.write(JSON.stringify({ roundTrips, seconds: elapsed }) + '\n');
    ws.close();
  }
});
ws.on('error', (e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
