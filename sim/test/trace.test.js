'use strict';
// Present values played back from a CSV trace: values change at the row
// times, the simulator ends with the trace or loops it, malformed traces are
// refused with file and line.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient, runSim, writeScratch, sleep } = require('../test-harness');
const { presentValue } = require('../present-value');

const { PropertyIdentifier: P, ObjectType } = bacnet;
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });
const pvOf = (instance) => ({ objectId: ai(instance), properties: [{ id: P.PRESENT_VALUE, index: bacnet.ASN1_ARRAY_ALL }] });

// Rows at 0, 0.4 and 0.8 s; the last holds 0.4 s as well: the trace is 1.2 s long.
const TRACE = 't,22220,22223\n0,10,1\n0.4,20,2.5\n\n0.8,30,-4\n';
const ROWS = [
  [0, 10, 1],
  [0.4, 20, 2.5],
  [0.8, 30, -4],
];
const LENGTH = 1.2;
// The simulator's clock starts when it writes the ready line, a little before
// the test reads it: allow this much lag of the test's clock.
const LAG = 0.1;

// The row expected at t seconds.
function rowAt(t, loop) {
  const offset = loop ? t % LENGTH : Math.min(t, LENGTH);
  return [...ROWS].reverse().find((r) => r[0] <= offset);
}

// The rows that hold at some time between t0 and t1 (seconds on the test's
// clock), in steps of 5 ms.
function rowsDuring(t0, t1, loop) {
  const rows = new Set();
  for (let t = Math.max(0, t0 - 0.005); t <= t1 + LAG; t += 0.005) rows.add(rowAt(t, loop));
  return [...rows].map((r) => r.slice(1));
}

// Reads both traced inputs every 40 ms for `seconds` or until the simulator
// ends: [{ t0, t1, values: [v22220, v22223] }], t0 and t1 when the request
// went out and the reply came in.
async function sample(sim, client, seconds) {
  const samples = [];
  let ended = false;
  sim.exited.then(() => (ended = true));
  const now = () => (performance.now() - sim.readyMs) / 1000;
  while (!ended && now() < seconds) {
    const t0 = now();
    try {
      const { values } = await client.readPropertyMultiple(sim.peer, [pvOf(22220), pvOf(22223)]);
      samples.push({ t0, t1: now(), values: values.map((r) => r.values[0].value[0].value) });
    } catch (e) {
      if (!ended) throw e;
    }
    await sleep(40);
  }
  return samples;
}

// The distinct values of 22220 in the order seen.
const runs = (samples) => samples.map((s) => s.values[0]).filter((v, i, all) => i === 0 || v !== all[i - 1]);

// Each sample shows a row that held while it was read.
function checkRows(samples, loop) {
  for (const { t0, t1, values } of samples) {
    const rows = rowsDuring(t0, t1, loop);
    assert.ok(rows.some((row) => row[0] === values[0] && row[1] === values[1]), `${values} between ${t0.toFixed(3)} and ${t1.toFixed(3)} s; rows then: ${JSON.stringify(rows)}`);
  }
}

describe('--trace', { concurrency: true }, () => {
  it('serves each row from its time and ends after the last row with "trace ended" and exit 0', async () => {
    const [sim, client] = await Promise.all([startSim(['--trace', writeScratch('t.csv', TRACE)]), startClient()]);
    const samples = await sample(sim, client, 5);
    checkRows(samples, false);
    assert.deepEqual(runs(samples), [10, 20, 30]);
    const { code } = await sim.exited;
    assert.equal(code, 0);
    const ended = sim.lines.find((l) => l.line === 'trace ended');
    assert.ok(ended, sim.text());
    const endedAt = (ended.ms - sim.readyMs) / 1000;
    assert.ok(endedAt > LENGTH - 0.05 && endedAt < LENGTH + 1, `ended at ${endedAt} s`);
    assert.ok(sim.reports().includes('served 22223 -4'), sim.text());
  });

  it('with --loop starts again from the first row and does not end', async () => {
    const [sim, client] = await Promise.all([startSim(['--trace', writeScratch('t.csv', TRACE), '--loop']), startClient()]);
    const samples = await sample(sim, client, 1.85);
    checkRows(samples, true);
    assert.deepEqual(runs(samples).slice(0, 5), [10, 20, 30, 10, 20]);
    assert.ok(!sim.reports().includes('trace ended'));
    assert.equal((await sim.stop()).code, 0);
  });

  it('leaves inputs without a column to the formula', async () => {
    const [sim, client] = await Promise.all([startSim(['--trace', writeScratch('t.csv', TRACE)]), startClient()]);
    const sentMs = performance.now();
    const { values } = await client.readProperty(sim.peer, ai(22226), P.PRESENT_VALUE);
    const t = ((sentMs + performance.now()) / 2 - sim.readyMs) / 1000;
    assert.ok(Math.abs(values[0].value - presentValue(2, t)) < 0.05, `${values[0].value} at ${t} s`);
    await sim.stop();
  });

  it('plays the example trace', async () => {
    const example = path.join(__dirname, '..', '..', 'examples', 'trace.csv');
    const [sim, client] = await Promise.all([startSim(['--trace', example]), startClient()]);
    const { values } = await client.readPropertyMultiple(sim.peer, [pvOf(22220), pvOf(22223), pvOf(22244)]);
    assert.deepEqual(values.map((r) => r.values[0].value[0].value), [21.5, 42, 250]);
    await sim.stop();
  });
});

describe('A malformed trace', { concurrency: 4 }, () => {
  const cases = [
    ['an empty file', '', 1, 'empty trace'],
    ['a header without t', 'time,22220\n0,1\n1,2\n', 1, 'the header must start with "t", not "time"'],
    ['a header without instances', 't\n0\n1\n', 1, 'the header names no instance'],
    ['a column of no input', 't,22220,22221\n0,1,2\n1,2,3\n', 1, 'column 3: "22221" is no analog input of the device'],
    ['a column twice', 't,22220,22220\n0,1,2\n1,2,3\n', 1, 'column 3: 22220 given twice'],
    ['a short row', 't,22220,22223\n0,1,2\n1,2\n', 3, '2 cells, the header has 3'],
    ['a cell that is no number', 't,22220\n0,1\n\n1,1O\n', 4, 'cell 2: not a number: "1O"'],
    ['a first row after 0', 't,22220\n0.5,1\n1,2\n', 2, "the first row's time must be 0, not 0.5"],
    ['times out of order', 't,22220\n0,1\n2,2\n1,3\n', 4, 'time 1 does not come after 2'],
    ['a single row', 't,22220\n0,1\n', 2, 'a trace needs two rows at least'],
  ];
  for (const [name, text, line, message] of cases) {
    it(`is refused with exit 2 when it has ${name}`, async () => {
      const file = writeScratch('bad.csv', text);
      const { code, stdout, stderr } = await runSim(['--trace', file]);
      assert.equal(code, 2);
      assert.equal(stdout, '');
      assert.equal(stderr, `sim: ${file}:${line}: ${message}\n`);
    });
  }

  it('is refused with exit 2 when the file is missing', async () => {
    const { code, stderr } = await runSim(['--trace', 'no-such-trace.csv']);
    assert.equal(code, 2);
    assert.match(stderr, /^sim: no-such-trace\.csv: cannot read: ENOENT/);
  });
});
