'use strict';
// UDP transport handed to @bacnet-js/client through its `transport` option.
// The library's own transport binds with reuseAddr: true by default (so a
// second simulator on a busy port would bind silently) and turns port 0 into
// 47808. This one binds exactly the address and port asked for with reuse
// off, so a busy port fails with EADDRINUSE. Tests use it for their clients
// too, to get an ephemeral loopback port.
//
// `hooks` (all optional): incoming(msg, sender) sees each datagram first and
// returns { msg, sender } to hand on to the library, or undefined when it
// was dealt with; outgoing(datagram) gives the datagram to send in place of
// one; broadcast: true allows sending to a broadcast address.

const dgram = require('dgram');
const { EventEmitter } = require('events');
const { DATAGRAM_SIZE } = require('./wire');

class ExclusiveUdpTransport extends EventEmitter {
  constructor(address, port, hooks = {}) {
    super();
    this._address = address;
    this._port = port;
    this._hooks = hooks;
    this._closed = false;
    this._socket = dgram.createSocket({ type: 'udp4', reuseAddr: false });
    // The sender is always reported as "ip:port". The library skips service
    // requests whose sender is exactly "127.0.0.1", which its own transport
    // reports for a loopback peer on port 47808.
    this._socket.on('message', (msg, rinfo) => {
      const sender = `${rinfo.address}:${rinfo.port}`;
      const passed = hooks.incoming ? hooks.incoming(msg, sender) : { msg, sender };
      if (passed) this.emit('message', passed.msg, passed.sender);
    });
    this._socket.on('listening', () => {
      if (hooks.broadcast) this._socket.setBroadcast(true);
      this.emit('listening', this._socket.address());
    });
    this._socket.on('error', (err) => this.emit('error', err));
    this._socket.on('close', () => this.emit('close'));
  }

  address() {
    return this._socket.address();
  }

  getBroadcastAddress() {
    return null;
  }

  // The size of the library's send buffers. (The library would also announce
  // it as max-APDU in an I-Am; the simulator sends its own I-Am.)
  getMaxPayload() {
    return DATAGRAM_SIZE;
  }

  // Replies only go back to a peer's "ip:port"; broadcasts (no receiver) are
  // not sent, which keeps all traffic on the bound interface's peers.
  send(buffer, offset, receiver) {
    if (this._closed || !receiver) return;
    const sep = receiver.lastIndexOf(':');
    const host = receiver.slice(0, sep);
    const port = Number(receiver.slice(sep + 1));
    const datagram = buffer.subarray(0, offset);
    const sent = this._hooks.outgoing ? this._hooks.outgoing(datagram) : datagram;
    this._socket.send(sent, port, host, (err) => {
      if (err) process.stderr.write(`sim: send to ${receiver} failed: ${err.message}\n`);
    });
  }

  open() {
    this._socket.bind({ address: this._address, port: this._port });
  }

  close() {
    if (this._closed) return;
    this._closed = true;
    try {
      this._socket.close();
    } catch (_) {
      // already closed, e.g. after a failed bind
    }
  }
}

module.exports = { ExclusiveUdpTransport };
