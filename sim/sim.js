'use strict';
// BACnet/IP device simulator for tests. Serves nine analog-input objects
// (instances 22220, 22223, ..., 22244) whose present-value is a REAL that
// changes slowly over time; faults (drop, error, delay) can be injected per
// instance. Protocol handling is done by @bacnet-js/client.
//
// stdout protocol, one line each:
//   ready ADDRESS:PORT      once, after the socket is bound (nothing before it)
//   served INSTANCE VALUE   a ReadProperty reply carrying VALUE was sent
//   dropped INSTANCE        a ReadProperty request was ignored (--drop)
//   error INSTANCE          a ReadProperty request was answered with an Error PDU

const dgram = require('dgram');
const { EventEmitter } = require('events');
const bacnet = require('@bacnet-js/client');
const { parseArgs, UsageError, USAGE } = require('./args');

const BACnetClient = bacnet.default;
const { ObjectType, PropertyIdentifier, ApplicationTag, ErrorClass, ErrorCode, Segmentation } = bacnet;

const INSTANCES = Array.from({ length: 9 }, (_, k) => 22220 + 3 * k);
const WILDCARD_INSTANCE = 4194303;
const VENDOR_ID = 999;

// Value of instance number k (0..8) at t seconds after start: a base 10 apart
// per instance plus a +-2.5 sine of period 60 s, rounded to 1/256 so it is
// exact as a 32-bit float and prints briefly. Instances never share a value.
function presentValue(k, t) {
  const variation = 2.5 * Math.sin((2 * Math.PI * t) / 60 + k);
  return Math.fround(20 + 10 * k + Math.round(variation * 256) / 256);
}

// UDP transport handed to the library through its `transport` option. The
// library's own transport binds with reuseAddr: true by default (so a second
// simulator on a busy port would bind silently) and turns port 0 into 47808.
// This one binds exactly the address and port asked for with reuse off, so a
// busy port fails with EADDRINUSE.
class ExclusiveUdpTransport extends EventEmitter {
  constructor(address, port) {
    super();
    this._address = address;
    this._port = port;
    this._closed = false;
    this._socket = dgram.createSocket({ type: 'udp4', reuseAddr: false });
    // The sender is always reported as "ip:port". The library skips service
    // requests whose sender is exactly "127.0.0.1", which its own transport
    // reports for a loopback peer on port 47808.
    this._socket.on('message', (msg, rinfo) => this.emit('message', msg, `${rinfo.address}:${rinfo.port}`));
    this._socket.on('listening', () => this.emit('listening', this._socket.address()));
    this._socket.on('error', (err) => this.emit('error', err));
    this._socket.on('close', () => this.emit('close'));
  }

  address() {
    return this._socket.address();
  }

  getBroadcastAddress() {
    return null;
  }

  getMaxPayload() {
    return 1482;
  }

  // Replies only go back to a peer's "ip:port"; broadcasts (no receiver) are
  // not sent, which keeps all traffic on the bound interface's peers.
  send(buffer, offset, receiver) {
    if (this._closed || !receiver) return;
    const sep = receiver.lastIndexOf(':');
    const host = receiver.slice(0, sep);
    const port = Number(receiver.slice(sep + 1));
    this._socket.send(buffer, 0, offset, port, host, (err) => {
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

function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`sim: ${e.message}\n`);
    process.exit(2);
  }
  if (opts.help) {
    process.stdout.write(USAGE + '\n');
    return;
  }

  const startMs = performance.now();
  const pending = new Set(); // timers of delayed replies
  const requestCounts = new Map(); // analog-input instance -> requests received
  let listening = false;
  let stopping = false;

  // A reader that closed its end of stdout must not stop the simulator.
  process.stdout.on('error', () => {});
  const out = (line) => process.stdout.write(line + '\n');

  const limitTimer = setTimeout(() => shutdown(0), opts.timeLimit * 1000);
  const transport = new ExclusiveUdpTransport(opts.address, opts.port);
  const client = new BACnetClient({ transport });

  function shutdown(code) {
    if (stopping) return;
    stopping = true;
    clearTimeout(limitTimer);
    for (const t of pending) clearTimeout(t);
    pending.clear();
    client.close();
    process.stdout.write('', () => process.exit(code));
  }

  process.on('SIGTERM', () => shutdown(0));
  process.on('SIGINT', () => shutdown(0));

  client.on('error', (err) => {
    if (!listening) {
      process.stderr.write(`sim: cannot bind ${opts.address}:${opts.port}: ${err.message}\n`);
      shutdown(1);
    } else {
      process.stderr.write(`sim: socket error: ${err.message}\n`);
    }
  });

  transport.on('listening', (addr) => {
    listening = true;
    out(`ready ${addr.address}:${addr.port}`);
  });

  // A rule without count applies to every request; with count to the first
  // `count` requests received for that instance.
  const ruleApplies = (rule, n) => rule !== undefined && (rule.count === undefined || n <= rule.count);

  function sendError(req, errorClass, errorCode) {
    client.errorResponse(req.header.sender, req.service, req.invokeId, errorClass, errorCode);
    out(`error ${req.payload.objectId.instance}`);
  }

  // Builds and sends the reply; runs when the reply is due, so a delayed
  // reply carries the value current at sending time.
  function reply(req, injectError) {
    const { objectId, property } = req.payload;
    const k = objectId.type === ObjectType.ANALOG_INPUT ? INSTANCES.indexOf(objectId.instance) : -1;
    const isDevice =
      objectId.type === ObjectType.DEVICE &&
      (objectId.instance === opts.deviceId || objectId.instance === WILDCARD_INSTANCE);
    if (k < 0 && !isDevice) return sendError(req, ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);
    if (injectError) return sendError(req, ErrorClass.PROPERTY, ErrorCode.OTHER);
    if (isDevice || property.id !== PropertyIdentifier.PRESENT_VALUE) {
      return sendError(req, ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY);
    }
    if (property.index !== bacnet.ASN1_ARRAY_ALL) {
      return sendError(req, ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY);
    }
    const value = presentValue(k, (performance.now() - startMs) / 1000);
    client.readPropertyResponse(req.header.sender, req.invokeId, objectId, property, [
      { type: ApplicationTag.REAL, value },
    ]);
    out(`served ${objectId.instance} ${String(Math.fround(value))}`);
  }

  // The library emits one readProperty event per datagram, so a resend of the
  // same invoke id is counted as a further request.
  client.on('readProperty', (req) => {
    if (stopping) return;
    const { objectId } = req.payload;
    let drop = false;
    let injectError = false;
    let delay;
    if (objectId.type === ObjectType.ANALOG_INPUT) {
      const n = (requestCounts.get(objectId.instance) || 0) + 1;
      requestCounts.set(objectId.instance, n);
      drop = ruleApplies(opts.drop.get(objectId.instance), n);
      injectError = ruleApplies(opts.error.get(objectId.instance), n);
      const delayRule = opts.delay.get(objectId.instance);
      if (ruleApplies(delayRule, n)) delay = delayRule.ms;
    }
    if (drop) return out(`dropped ${objectId.instance}`);
    if (delay === undefined) return reply(req, injectError);
    const timer = setTimeout(() => {
      pending.delete(timer);
      reply(req, injectError);
    }, delay);
    pending.add(timer);
  });

  // I-Am goes back to the asker only (the library would otherwise broadcast).
  client.on('whoIs', (req) => {
    const { lowLimit, highLimit } = req.payload || {};
    if (lowLimit !== undefined && highLimit !== undefined && (opts.deviceId < lowLimit || opts.deviceId > highLimit)) {
      return;
    }
    client.iAmResponse(req.header.sender, opts.deviceId, Segmentation.NO_SEGMENTATION, VENDOR_ID);
  });
}

main();
