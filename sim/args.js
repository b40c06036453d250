'use strict';
// Command-line parsing for sim.js. util.parseArgs splits the arguments
// (--name value, --name=value, -h); each option's value is checked here.
// Throws UsageError with a one-line message on any invalid argument; the
// caller prints it and exits with status 2.

const net = require('net');
const util = require('util');
const { UsageError } = require('./usage-error');

const MAX_INSTANCE = 4194302; // 22-bit instance numbers; 4194303 is the wildcard
const MAX_TIMER_MS = 2147483647; // largest delay setTimeout accepts

const MAX_NETWORK = 65534; // 65535 is the global broadcast
const MAX_MAC_OCTETS = 6;
const BACNET_PORT = 47808;

const USAGE =
  'usage: node sim.js [--address A] [--port N] [--time-limit SECONDS] [--device-id N] ' +
  '[--description FILE] [--trace FILE.csv [--loop]] ' +
  '[--drop INSTANCE[:COUNT]] [--error INSTANCE[:COUNT]] [--delay INSTANCE:MS[:COUNT]] ' +
  '[--dnet N --dadr HEX] [--iam-broadcast [--broadcast-port N]] [--help]';

const HELP = `${USAGE}

A BACnet/IP device for tests: a Device object and the analog inputs of a
device description, serving ReadProperty, ReadPropertyMultiple and Who-Is.

Options:
  --address A            IPv4 address to bind (default 127.0.0.1)
  --port N               UDP port to bind, 0..65535; 0 takes any free port
                         (default 0); bound exclusively
  --time-limit SECONDS   run at most this long, then exit 0 (default 120)
  --device-id N          device instance 0..4194302 (default: the
                         description's, else 1001)
  --description FILE     device description, JSON (default sim/device.json)
  --trace FILE.csv       play recorded present values back (default none)
  --loop                 start the trace again at its end (needs --trace)
  --drop INSTANCE[:COUNT]
                         ignore requests reading that input's present value
  --error INSTANCE[:COUNT]
                         answer them with an Error property/other
  --delay INSTANCE:MS[:COUNT]
                         answer them MS milliseconds late
                         (each of the three: every such request, or only
                         the first COUNT; default none)
  --dnet N               network number 1..${MAX_NETWORK} of a virtual router the
                         device sits behind (with --dadr)
  --dadr HEX             the device's address on it, 1..${MAX_MAC_OCTETS} octets in hexadecimal
                         (e.g. 0c); only requests with that DNET/DADR are
                         answered, replies carry them as SNET/SADR
                         (default: the device is on the local network)
  --iam-broadcast        answer Who-Is with an I-Am broadcast to the bound
                         interface's broadcast address, never to the asker
                         (default: an I-Am to the asker only)
  --broadcast-port N     UDP port of that broadcast, 1..65535 (default ${BACNET_PORT})
  -h, --help             print this help and exit 0

Standard output, one line each: "ready ADDRESS:PORT" once bound, then
"served INSTANCE VALUE", "dropped INSTANCE", "error INSTANCE", and
"trace ended" at the end of a trace without --loop.

Exit status:
  0  time limit reached, SIGTERM or SIGINT, trace ended, or --help
  1  the address and port cannot be bound (e.g. the port is in use)
  2  a bad argument, description file or trace file (one message on stderr)`;

const OPTIONS = {
  address: { type: 'string' },
  port: { type: 'string' },
  'time-limit': { type: 'string' },
  'device-id': { type: 'string' },
  description: { type: 'string' },
  trace: { type: 'string' },
  loop: { type: 'boolean' },
  drop: { type: 'string' },
  error: { type: 'string' },
  delay: { type: 'string' },
  dnet: { type: 'string' },
  dadr: { type: 'string' },
  'iam-broadcast': { type: 'boolean' },
  'broadcast-port': { type: 'string' },
  help: { type: 'boolean', short: 'h' },
};

function parseInt10(text, min, max, what) {
  if (!/^\d+$/.test(text)) throw new UsageError(`${what}: not a non-negative integer: "${text}"`);
  const n = Number(text);
  if (n < min || n > max) throw new UsageError(`${what}: ${text} is outside ${min}..${max}`);
  return n;
}

// "INSTANCE[:MS][:COUNT]" -> { instance, ms?, count? }. count undefined = every request.
function parseFault(option, text, withDelay) {
  const parts = text.split(':');
  const min = withDelay ? 2 : 1;
  if (parts.length < min || parts.length > min + 1) {
    throw new UsageError(`${option}: expected ${withDelay ? 'INSTANCE:MS[:COUNT]' : 'INSTANCE[:COUNT]'}, got "${text}"`);
  }
  const rule = { instance: parseInt10(parts[0], 0, MAX_INSTANCE, `${option} instance`) };
  if (withDelay) rule.ms = parseInt10(parts[1], 0, MAX_TIMER_MS, `${option} milliseconds`);
  if (parts.length > min) rule.count = parseInt10(parts[min], 1, Number.MAX_SAFE_INTEGER, `${option} count`);
  return rule;
}

function parseTimeLimit(value) {
  const s = /^\d+(\.\d+)?$/.test(value) ? Number(value) : NaN;
  if (!(s > 0) || s * 1000 > MAX_TIMER_MS) throw new UsageError(`--time-limit: not a positive number of seconds: "${value}"`);
  return s;
}

// "0c" or "c0a80a01" -> the octets.
function parseMac(text) {
  const octets = text.length / 2;
  if (!/^([0-9a-fA-F]{2})+$/.test(text) || octets > MAX_MAC_OCTETS) {
    throw new UsageError(`--dadr: not 1 to ${MAX_MAC_OCTETS} octets in hexadecimal: "${text}"`);
  }
  return [...Buffer.from(text, 'hex')];
}

function nonEmpty(name, value) {
  if (value === '') throw new UsageError(`--${name}: empty file name`);
  return value;
}

// Applies one option with its value to opts.
function apply(opts, name, value) {
  switch (name) {
    case 'address':
      if (!net.isIPv4(value)) throw new UsageError(`--address: not an IPv4 address: "${value}"`);
      opts.address = value;
      break;
    case 'port':
      opts.port = parseInt10(value, 0, 65535, '--port');
      break;
    case 'time-limit':
      opts.timeLimit = parseTimeLimit(value);
      break;
    case 'device-id':
      opts.deviceId = parseInt10(value, 0, MAX_INSTANCE, '--device-id');
      break;
    case 'dnet':
      opts.dnet = parseInt10(value, 1, MAX_NETWORK, '--dnet');
      break;
    case 'dadr':
      opts.dadr = parseMac(value);
      break;
    case 'broadcast-port':
      opts.broadcastPort = parseInt10(value, 1, 65535, '--broadcast-port');
      break;
    case 'description':
    case 'trace':
      opts[name] = nonEmpty(name, value);
      break;
    default: {
      // --drop, --error, --delay: at most one rule of each kind per instance.
      const rule = parseFault(`--${name}`, value, name === 'delay');
      const rules = opts[name];
      if (rules.has(rule.instance)) throw new UsageError(`--${name} given twice for instance ${rule.instance}`);
      rules.set(rule.instance, rule);
    }
  }
}

function parseArgs(argv) {
  const opts = {
    address: '127.0.0.1',
    port: 0,
    timeLimit: 120,
    deviceId: undefined, // from the description, else 1001
    description: undefined, // the default description file
    trace: undefined,
    loop: false,
    drop: new Map(),
    error: new Map(),
    delay: new Map(),
    dnet: undefined, // with dadr: the virtual router's network
    dadr: undefined,
    iamBroadcast: false,
    broadcastPort: undefined, // 47808 with --iam-broadcast
    help: false,
  };
  const { tokens } = util.parseArgs({ args: argv, options: OPTIONS, strict: false, allowPositionals: true, tokens: true });
  for (const token of tokens) {
    const known = token.kind === 'option' && Object.hasOwn(OPTIONS, token.name);
    if (!known) throw new UsageError(`unknown argument "${argv[token.index]}"`);
    const { name, value } = token;
    if (name === 'help') {
      opts.help = true;
    } else if (name === 'loop' || name === 'iam-broadcast') {
      if (value !== undefined) throw new UsageError(`--${name} takes no value`);
      opts[name === 'loop' ? 'loop' : 'iamBroadcast'] = true;
    } else if (value === undefined) {
      throw new UsageError(`--${name} needs a value`);
    } else {
      apply(opts, name, value);
    }
  }
  if (opts.loop && opts.trace === undefined) throw new UsageError('--loop needs --trace');
  if ((opts.dnet === undefined) !== (opts.dadr === undefined)) throw new UsageError('--dnet and --dadr go together');
  if (opts.broadcastPort !== undefined && !opts.iamBroadcast) throw new UsageError('--broadcast-port needs --iam-broadcast');
  opts.broadcastPort ??= BACNET_PORT;
  return opts;
}

module.exports = { parseArgs, USAGE, HELP };
