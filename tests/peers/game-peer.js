// A WebSocket game-server peer for Kelvo's network tests and benchmarks, written on Node's `ws`
// package. It speaks the client's frame format (length, CRC over salt + rest, token, id, reserved,
// body) and answers with server frames (length, type id, error code, body).
//
//   node game-peer.js [--salt TEXT] [--cert FILE --key FILE]
// Prints one line `{"port":N}` once listening on 127.0.0.1 (wss when a certificate is given), and
// "closed <url> <code>" on stderr whenever a connection has ended.
//
// A `mode` in the query string makes the peer misbehave as soon as the connection opens:
//   mode=greet-and-close  3 frames (type 9, error i, body int32 i), then a close 4002 "full"
//   mode=half-close       a close frame 4001 "kicked" is written, then the peer reads nothing more
//                         and never ends the TCP connection: the closing handshake never completes
//   mode=deaf             the peer reads nothing: it answers nothing, the client's close included
//
// Client message ids:
//   1 echo: answers type 1, error 0, the same body
//   2 push: body int32 N -> one WebSocket message holding N frames (type 2, error i, body int32 i)
//   3 close: body int32 code + reason text -> the server closes with them
//   4 raw: the body is sent back verbatim as one WebSocket message
//   5 drip: the body is sent back one byte per WebSocket message
//   6 drop: the TCP connection is destroyed without a closing handshake
//   7 info: answers type 7 with JSON {url, tokens: [hex of every token so far on this connection],
//           servername: the TLS server name the client sent (empty without TLS or SNI)}
//   8 kick: body int32 N, int32 code, reason text -> one WebSocket message holding N frames (type 8,
//           error i, body int32 i), then at once a close with that code and reason
//   9 half-close: as mode=half-close below, once this message arrives
// A frame whose length field or CRC is wrong closes the connection with 1008 and the reason.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const zlib = require('zlib');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const salt = Buffer.from(option('--salt', 'kelvoNS'), 'utf8');
const cert = option('--cert', '');
const key = option('--key', '');

function serverFrame(typeId, errorCode, body) {
  const frame = Buffer.alloc(12 + body.length);
  frame.writeInt32LE(8 + body.length, 0);
  frame.writeInt32LE(typeId, 4);
  frame.writeInt32LE(errorCode, 8);
  body.copy(frame, 12);
  return frame;
}

function check(frame) {
  if (frame.length < 24) return 'frame shorter than 24 bytes';
  const declared = frame.readInt32LE(0);
  if (declared !== frame.length - 4) return `length field ${declared} for ${frame.length} bytes`;
  const crc = zlib.crc32(frame.subarray(8), zlib.crc32(salt));
  if (crc !== frame.readUInt32LE(4)) return 'CRC mismatch';
  return null;
}

function int32(v) {
  const b = Buffer.alloc(4);
  b.writeInt32LE(v, 0);
  return b;
}

// Stops reading the connection for good: the client's frames, its close included, are never seen.
function goDeaf(ws) {
  ws._socket.removeAllListeners('data');
  ws._socket.pause();
}

// Writes a close frame (4001 "kicked") past the ws state machine and stops reading, so that nothing
// answers the client's reply and the TCP connection is never ended.
function halfClose(ws) {
  goDeaf(ws);
  const reason = Buffer.from('kicked', 'utf8');
  const head = Buffer.from([0x88, 2 + reason.length, 0x0f, 0xa1]);
  ws._socket.write(Buffer.concat([head, reason]));
}

// Acts on the query string's `mode` once the connection is open; true when the connection is
// taken over by it.
function misbehave(ws, url) {
  const mode = new URL(url, 'ws://peer').searchParams.get('mode');
  if (mode === 'greet-and-close') {
    for (let i = 0; i < 3; ++i) ws.send(serverFrame(9, i, int32(i)));
    ws.close(4002, 'full');
  } else if (mode === 'half-close') {
    halfClose(ws);
  } else if (mode === 'deaf') {
    goDeaf(ws);
  } else {
    return false;
  }
  return true;
}

const web = cert ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }) : http.createServer();
const wss = new WebSocketServer({ server: web, maxPayload: 64 * 1024 * 1024 });

wss.on('connection', (ws, request) => {
  const tokens = [];
  ws.on('error', () => {});
  // Tests wait for this line to know that a whole exchange is over on the wire.
  ws.on('close', (code) => process.stderr.write(`closed ${request.url} ${code}\n`));
  if (misbehave(ws, request.url)) return;
  ws.on('message', (data, isBinary) => {
    const frame = Buffer.isBuffer(data) ? data : Buffer.concat(data);
    const problem = isBinary ? check(frame) : 'text message';
    if (problem) {
      ws.close(1008, 'bad frame: ' + problem);
      return;
    }
    tokens.push(frame.subarray(8, 16).toString('hex'));
    const id = frame.readInt32LE(16);
    const body = frame.subarray(24);
    switch (id) {
      case 1:
        ws.send(serverFrame(1, 0, body));
        break;
      case 2: {
        const n = body.readInt32LE(0);
        const parts = [];
        for (let i = 0; i < n; ++i) {
          const b = Buffer.alloc(4);
          b.writeInt32LE(i, 0);
          parts.push(serverFrame(2, i, b));
        }
        ws.send(Buffer.concat(parts));
        break;
      }
      case 3:
        ws.close(body.length >= 4 ? body.readInt32LE(0) : 1000, body.subarray(4).toString('utf8'));
        break;
      case 4:
        ws.send(body);
        break;
      case 5:
        for (const byte of body) ws.send(Buffer.from([byte]));
        break;
      case 6:
        ws._socket.destroy();
        break;
      case 7:
        ws.send(serverFrame(7, 0, Buffer.from(JSON.stringify({
          url: request.url, tokens, servername: request.socket.servername || '' }), 'utf8')));
        break;
      case 8: {
        const n = body.length >= 8 ? body.readInt32LE(0) : 0;
        const frames = [];
        for (let i = 0; i < n; ++i) frames.push(serverFrame(8, i, int32(i)));
        ws.send(Buffer.concat(frames));
        ws.close(body.length >= 8 ? body.readInt32LE(4) : 1000, body.subarray(8).toString('utf8'));
        break;
      }
      case 9:
        halfClose(ws);
        break;
      default:
        ws.send(serverFrame(id, -1, Buffer.alloc(0)));
    }
  });
});

web.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: web.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
