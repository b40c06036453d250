'use strict';
// BACnet/IP device simulator for tests and for trying the driver out: a
// Device object and analog inputs (by default the nine the driver polls,
// 22220, 22223, ..., 22244) as a device description file says (sim/device.json by default),
// serving ReadProperty and ReadPropertyMultiple, answering Who-Is, and
// rejecting every other confirmed service; behind a virtual router with
// --dnet/--dadr, which answers Who-Is-Router-To-Network and rejects other
// networks. Present values follow a slow
// built-in curve, fixed values of the description, or a recorded trace
// (--trace); faults (drop, error, delay) can be injected per instance.
// Protocol handling is done by @bacnet-js/client.
//
// stdout protocol, one line each:
//   ready ADDRESS:PORT      once, after the socket is bound (nothing before it)
//   served INSTANCE VALUE   a reply carrying present value VALUE of analog input INSTANCE was sent
//   dropped INSTANCE        a request reading that present value was ignored (--drop)
//   error INSTANCE          a read of object INSTANCE was answered with an error (an Error
//                           PDU, or an error result inside a ReadPropertyMultiple reply)
//   trace ended             the trace is over (without --loop); the simulator exits 0

const path = require('path');
const BACnetClient = require('@bacnet-js/client').default;
const { parseArgs, HELP } = require('./args');
const { UsageError } = require('./usage-error');
const { loadDescription } = require('./description');
const { loadTrace, traceValue } = require('./trace');
const { presentValue } = require('./present-value');
const { buildObjects } = require('./objects');
const { Faults } = require('./faults');
const { ExclusiveUdpTransport } = require('./transport');
const { makeGate } = require('./gate');
const { makeNetwork } = require('./network');
const { broadcastAddressOf } = require('./broadcast');
const { startServer } = require('./server');

const DEFAULT_DESCRIPTION = path.join(__dirname, 'device.json');
const DEFAULT_DEVICE_ID = 1001;

// Options, description and trace; exits 2 on any problem with them.
function configuration(argv) {
  try {
    const opts = parseArgs(argv);
    if (opts.help) return { opts };
    const description = loadDescription(opts.description ?? DEFAULT_DESCRIPTION);
    const exists = (instance) => description.analogInputs.some((input) => input.instance === instance);
    const trace = opts.trace === undefined ? undefined : loadTrace(opts.trace, exists);
    return { opts, description, trace };
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`sim: ${e.message}\n`);
    process.exit(2);
  }
}

// The present value of `input` at t seconds: the trace's column, else the
// description's fixed value, else the built-in formula; a frozen input's is
// always the one at 0 s.
function valueAt(input, trace, loop, seconds) {
  const t = input.frozen ? 0 : seconds;
  const traced = trace && traceValue(trace, input.instance, t, loop);
  if (traced !== undefined) return traced;
  return input.presentValue ?? presentValue(input.k, t);
}

// The socket with the device's network layer and the gate in front of the
// library: what the network layer answers itself (a BVLC-Result, the virtual
// router's messages) goes back to where it says, what it drops goes nowhere.
function linkedTransport(opts) {
  const route = opts.dnet === undefined ? undefined : { net: opts.dnet, adr: opts.dadr };
  const network = makeNetwork(route);
  const send = (datagram, to) => transport.send(datagram, datagram.length, to);
  const gate = makeGate(send);
  const incoming = (msg, sender) => {
    const verdict = network.incoming(msg, sender);
    if (verdict?.reply) send(verdict.reply, verdict.to);
    if (!verdict?.msg || gate(verdict.msg, verdict.sender)) return undefined;
    return verdict;
  };
  const transport = new ExclusiveUdpTransport(opts.address, opts.port, { incoming, outgoing: network.outgoing, broadcast: opts.iamBroadcast });
  return transport;
}

function main() {
  const { opts, description, trace } = configuration(process.argv.slice(2));
  if (opts.help) {
    process.stdout.write(HELP + '\n');
    return;
  }
  const deviceId = opts.deviceId ?? description.device.instance ?? DEFAULT_DEVICE_ID;

  let startMs; // set once listening: times count from the ready line
  let listening = false;
  let stopping = false;
  const seconds = () => (performance.now() - startMs) / 1000;

  // A reader that closed its end of stdout must not stop the simulator.
  process.stdout.on('error', () => {});
  const out = (line) => process.stdout.write(line + '\n');

  const timers = [setTimeout(() => shutdown(0), opts.timeLimit * 1000)];
  const objects = buildObjects(description, deviceId, (input) => () => valueAt(input, trace, opts.loop, seconds()));
  const transport = linkedTransport(opts);
  const client = new BACnetClient({ transport });
  const broadcastTo = opts.iamBroadcast ? broadcastAddressOf(opts.address) : undefined;
  const server = startServer({
    client,
    transport,
    objects,
    faults: new Faults(opts),
    out,
    deviceId,
    vendorId: description.device.vendorId,
    iAmBroadcast: broadcastTo && `${broadcastTo}:${opts.broadcastPort}`,
  });

  function shutdown(code) {
    if (stopping) return;
    stopping = true;
    timers.forEach(clearTimeout);
    server.stop();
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
    if (opts.iamBroadcast && broadcastTo === undefined) {
      process.stderr.write(`sim: --iam-broadcast: no interface holds ${opts.address}, so it has no broadcast address\n`);
      return shutdown(1);
    }
    listening = true;
    startMs = performance.now();
    out(`ready ${addr.address}:${addr.port}`);
    if (trace && !opts.loop && trace.length < opts.timeLimit) {
      timers.push(
        setTimeout(() => {
          out('trace ended');
          shutdown(0);
        }, trace.length * 1000),
      );
    }
  });
}

main();
