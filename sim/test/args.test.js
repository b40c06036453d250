'use strict';
// The command line and the description file: every bad argument or file is
// refused with one message and exit 2 before anything is bound; a busy port
// with exit 1.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { runSim, startSim, writeScratch } = require('../test-harness');

const DEVICE = {
  name: 'd',
  vendorName: 'v',
  vendorId: 1,
  modelName: 'm',
  firmwareRevision: 'f',
  applicationSoftwareVersion: 'a',
};
const description = (changes) => ({ device: DEVICE, analogInputs: [{ instance: 22220, name: 'x' }], ...changes });

async function refuses(args, message) {
  const { code, stdout, stderr } = await runSim(args);
  assert.equal(code, 2, stderr);
  assert.equal(stdout, '');
  assert.equal(stderr, `sim: ${message}\n`);
}

describe('Bad arguments', { concurrency: 4 }, () => {
  const cases = [
    [['--port'], '--port needs a value'],
    [['--port', '70000'], '--port: 70000 is outside 0..65535'],
    [['--port=x'], '--port: not a non-negative integer: "x"'],
    [['--address', '1.2.3'], '--address: not an IPv4 address: "1.2.3"'],
    [['--time-limit', '0'], '--time-limit: not a positive number of seconds: "0"'],
    [['--device-id', '4194303'], '--device-id: 4194303 is outside 0..4194302'],
    [['--drop', '22220:0'], '--drop count: 0 is outside 1..9007199254740991'],
    [['--error', 'x'], '--error instance: not a non-negative integer: "x"'],
    [['--delay', '22220'], '--delay: expected INSTANCE:MS[:COUNT], got "22220"'],
    [['--drop', '22220', '--drop', '22220:2'], '--drop given twice for instance 22220'],
    [['--bogus'], 'unknown argument "--bogus"'],
    [['-x'], 'unknown argument "-x"'],
    [['stray'], 'unknown argument "stray"'],
    [['--loop'], '--loop needs --trace'],
    [['--loop=yes', '--trace', 'x.csv'], '--loop takes no value'],
    [['--description='], '--description: empty file name'],
    [['--dnet', '0', '--dadr', '0c'], '--dnet: 0 is outside 1..65534'],
    [['--dnet', '65535', '--dadr', '0c'], '--dnet: 65535 is outside 1..65534'],
    [['--dnet', '5', '--dadr', '0c0'], '--dadr: not 1 to 6 octets in hexadecimal: "0c0"'],
    [['--dnet', '5', '--dadr', '00112233445566'], '--dadr: not 1 to 6 octets in hexadecimal: "00112233445566"'],
    [['--dnet', '5', '--dadr', '0x0c'], '--dadr: not 1 to 6 octets in hexadecimal: "0x0c"'],
    [['--dnet', '5', '--dadr='], '--dadr: not 1 to 6 octets in hexadecimal: ""'],
    [['--dnet', '5'], '--dnet and --dadr go together'],
    [['--dadr', '0c'], '--dnet and --dadr go together'],
    [['--iam-broadcast=yes'], '--iam-broadcast takes no value'],
    [['--broadcast-port', '47809'], '--broadcast-port needs --iam-broadcast'],
    [['--iam-broadcast', '--broadcast-port', '0'], '--broadcast-port: 0 is outside 1..65535'],
  ];
  for (const [args, message] of cases) {
    it(`${args.join(' ')}: ${message}`, () => refuses(args, message));
  }

  it('--help prints the usage and exits 0', async () => {
    const { code, stdout } = await runSim(['--help']);
    assert.equal(code, 0);
    assert.match(stdout, /^usage: node sim\.js .*--description FILE.*--trace FILE\.csv \[--loop\]/);
  });

  it('--help describes every option of the usage line, its defaults and the exit codes', async () => {
    const { stdout } = await runSim(['-h']);
    const [usage, ...rest] = stdout.split('\n');
    const body = rest.join('\n');
    const options = [...new Set(usage.match(/--[a-z-]+/g))];
    assert.ok(options.length > 10, usage);
    for (const option of options) assert.match(body, new RegExp(`^ {2}(-h, )?${option}\\b`, 'm'), option);
    for (const fallback of ['127.0.0.1', '(default 0)', '(default 120)', '1001', 'sim/device.json', '(default 47808)']) assert.ok(body.includes(fallback), fallback);
    for (const status of ['0', '1', '2']) assert.match(body, new RegExp(`^ {2}${status} {2}\\S`, 'm'), `exit status ${status}`);
  });
});

describe('A bad description', { concurrency: 4 }, () => {
  const input = (changes) => description({ analogInputs: [{ instance: 22220, name: 'x', ...changes }] });
  const cases = [
    ['no device', { analogInputs: [] }, 'device: missing'],
    ['an unknown top-level member', description({ extra: 1 }), 'extra: unknown member'],
    ['a device without vendorId', description({ device: { ...DEVICE, vendorId: undefined } }), 'device.vendorId: missing'],
    ['a vendorId out of range', description({ device: { ...DEVICE, vendorId: 70000 } }), 'device.vendorId: not an integer in 0..65535: 70000'],
    ['a misspelt device member', description({ device: { ...DEVICE, modelname: 'm' } }), 'device.modelname: unknown member'],
    ['analogInputs not a list', description({ analogInputs: {} }), 'analogInputs: not a list'],
    ['the wildcard instance', input({ instance: 4194303 }), 'analogInputs[0].instance: not an integer in 0..4194302: 4194303'],
    ['an instance that is no integer', input({ instance: 22220.5 }), 'analogInputs[0].instance: not an integer in 0..4194302: 22220.5'],
    ['a name that is no string', input({ name: 7 }), 'analogInputs[0].name: not a string: 7'],
    ['an unknown unit', input({ units: 'degC' }), 'analogInputs[0].units: not a known engineering unit name or a number: "degC"'],
    ['an unknown reliability', input({ reliability: 'broken' }), 'analogInputs[0].reliability: not a known reliability name or a number: "broken"'],
    ['an unknown status flag', input({ statusFlags: ['alarm'] }), 'analogInputs[0].statusFlags: not a known status flag name or a number: "alarm"'],
    ['outOfService not boolean', input({ outOfService: 'yes' }), 'analogInputs[0].outOfService: not true or false: "yes"'],
    ['an unknown present-value type', input({ presentValueType: 'float' }), 'analogInputs[0].presentValueType: not one of real, double, unsigned, signed, enumerated, boolean, null: "float"'],
    ['a present value that is no number', input({ presentValue: '1' }), 'analogInputs[0].presentValue: not a number: "1"'],
    ['frozen not boolean', input({ frozen: 1 }), 'analogInputs[0].frozen: not true or false: 1'],
    ['in-alarm with event state normal', input({ statusFlags: ['in-alarm'] }), 'analogInputs[0].statusFlags: "in-alarm" needs an eventState other than normal'],
    ['fault with no fault detected', input({ statusFlags: ['overridden', 'fault'] }), 'analogInputs[0].statusFlags: "fault" needs a reliability other than no-fault-detected'],
    ['out-of-service while in service', input({ statusFlags: [3] }), 'analogInputs[0].statusFlags: "out-of-service" needs outOfService true'],
    [
      'an instance twice',
      description({ analogInputs: [{ instance: 22220, name: 'a' }, { instance: 22220, name: 'b' }] }),
      'analogInputs[1].instance: 22220 given twice',
    ],
    ['a name twice', description({ analogInputs: [{ instance: 22220, name: 'd' }] }), 'object name "d" given twice'],
  ];
  for (const [name, content, message] of cases) {
    it(`is refused: ${name}`, async () => {
      const file = writeScratch('d.json', content);
      await refuses(['--description', file], `${file}: ${message}`);
    });
  }

  it('is refused when it is not JSON', async () => {
    const file = writeScratch('d.json', '{"device": ');
    const { code, stderr } = await runSim(['--description', file]);
    assert.equal(code, 2);
    assert.ok(stderr.startsWith(`sim: ${file}: not valid JSON: `), stderr);
  });

  it('is refused when it is missing', async () => {
    const { code, stderr } = await runSim(['--description', 'no-such.json']);
    assert.equal(code, 2);
    assert.match(stderr, /^sim: no-such\.json: cannot read: ENOENT/);
  });
});

describe('Binding', () => {
  it('refuses a port another simulator holds, with exit 1', async () => {
    const first = await startSim();
    const port = first.address.split(':')[1];
    const { code, stdout, stderr } = await runSim(['--port', port]);
    assert.equal(code, 1);
    assert.equal(stdout, '');
    assert.match(stderr, new RegExp(`^sim: cannot bind 127\\.0\\.0\\.1:${port}: .*EADDRINUSE`));
    assert.equal((await first.stop()).code, 0);
  });
});
