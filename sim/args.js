'use strict';
// Command-line parsing for sim.js. Throws UsageError with a one-line message
// on any invalid argument; the caller prints it and exits with status 2.

const net = require('net');

const MAX_INSTANCE = 4194302; // 22-bit instance numbers; 4194303 is the wildcard
const MAX_TIMER_MS = 2147483647; // largest delay setTimeout accepts

const USAGE =
  'usage: node sim.js [--address A] [--port N] [--time-limit SECONDS] [--device-id N] ' +
  '[--drop INSTANCE[:COUNT]] [--error INSTANCE[:COUNT]] [--delay INSTANCE:MS[:COUNT]]';

class UsageError extends Error {}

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

function parseArgs(argv) {
  const opts = {
    address: '127.0.0.1',
    port: 0,
    timeLimit: 120,
    deviceId: 1001,
    drop: new Map(),
    error: new Map(),
    delay: new Map(),
    help: false,
  };
  for (let i = 0; i < argv.length; i++) {
    let name = argv[i];
    let value;
    const eq = name.indexOf('=');
    if (name.startsWith('--') && eq > 0) {
      value = name.slice(eq + 1);
      name = name.slice(0, eq);
    }
    if (name === '--help' || name === '-h') {
      opts.help = true;
      continue;
    }
    const known = ['--address', '--port', '--time-limit', '--device-id', '--drop', '--error', '--delay'];
    if (!known.includes(name)) throw new UsageError(`unknown argument "${argv[i]}"`);
    if (value === undefined) {
      if (i + 1 >= argv.length) throw new UsageError(`${name} needs a value`);
      value = argv[++i];
    }
    switch (name) {
      case '--address':
        if (!net.isIPv4(value)) throw new UsageError(`--address: not an IPv4 address: "${value}"`);
        opts.address = value;
        break;
      case '--port':
        opts.port = parseInt10(value, 0, 65535, '--port');
        break;
      case '--time-limit': {
        const s = /^\d+(\.\d+)?$/.test(value) ? Number(value) : NaN;
        if (!(s > 0) || s * 1000 > MAX_TIMER_MS) throw new UsageError(`--time-limit: not a positive number of seconds: "${value}"`);
        opts.timeLimit = s;
        break;
      }
      case '--device-id':
        opts.deviceId = parseInt10(value, 0, MAX_INSTANCE, '--device-id');
        break;
      default: {
        // --drop, --error, --delay: at most one rule of each kind per instance.
        const rule = parseFault(name, value, name === '--delay');
        const rules = opts[name.slice(2)];
        if (rules.has(rule.instance)) throw new UsageError(`${name} given twice for instance ${rule.instance}`);
        rules.set(rule.instance, rule);
      }
    }
  }
  return opts;
}

module.exports = { parseArgs, UsageError, USAGE };
