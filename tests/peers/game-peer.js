// A WebSocket game-server peer for Kelvo's network tests and benchmarks, written on Node's `ws`
// package. It speaks the client's frame format (length, CRC over salt + rest, token, id, reserved,
// body) and answers with server frames (length, type id, error code, body).
//
//   node game-peer.js [--salt TEXT] [--cert FILE --key FILE]
// Prints one line `{"port":N}` once listening on 127.0.0.1 (wss when a certificate is given).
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

const web = cert ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }) : http.createServer();
const wss = new WebSocketServer({ server: web, maxPayload: 64 * 1024 * 1024 });

wss.on('connection', (ws, request) => {
  const tokens = [];
  ws.on('error', () => {});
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
      default:
        ws.send(serverFrame(id, -1, Buffer.alloc(0)));
    }
  });
});

web.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: web.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
