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

const USAGE =
  'usage: node sim.js [--address A] [--port N] [--time-limit SECONDS] [--device-id N] ' +
  '[--description FILE] [--trace FILE.csv [--loop]] ' +
  '[--drop INSTANCE[:COUNT]] [--error INSTANCE[:COUNT]] [--delay INSTANCE:MS[:COUNT]]';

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
    help: false,
  };
  const { tokens } = util.parseArgs({ args: argv, options: OPTIONS, strict: false, allowPositionals: true, tokens: true });
  for (const token of tokens) {
    const known = token.kind === 'option' && Object.hasOwn(OPTIONS, token.name);
    if (!known) throw new UsageError(`unknown argument "${argv[token.index]}"`);
    const { name, value } = token;
    if (name === 'help') {
      opts.help = true;
    } else if (name === 'loop') {
      if (value !== undefined) throw new UsageError('--loop takes no value');
      opts.loop = true;
    } else if (value === undefined) {
      throw new UsageError(`--${name} needs a value`);
    } else {
      apply(opts, name, value);
    }
  }
  if (opts.loop && opts.trace === undefined) throw new UsageError('--loop needs --trace');
  return opts;
}

module.exports = { parseArgs, USAGE };
