'use strict';
// The fault options on present-value reads, by ReadProperty and by
// ReadPropertyMultiple; reads of other properties are neither affected nor
// counted. Each case has its own instance, so the cases run side by side.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient } = require('../test-harness');

const { PropertyIdentifier: P, ObjectType, ErrorClass, ErrorCode, ApplicationTag: T } = bacnet;
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });
const ref = (id) => ({ id, index: bacnet.ASN1_ARRAY_ALL });
const TIMEOUT_MS = 1000; // how long a dropped request is waited for
const DELAY_MS = 400;
const INJECTED = `BacnetError - Class:${ErrorClass.PROPERTY} - Code:${ErrorCode.OTHER}`;

describe('Fault options', { concurrency: true }, () => {
  let sim;
  let client;
  before(async () => {
    [sim, client] = await Promise.all([
      startSim(['--drop', '22220:1', '--error', '22223:1', '--delay', `22226:${DELAY_MS}:1`, '--drop', '22229', '--error', '22232']),
      startClient(TIMEOUT_MS),
    ]);
  });
  const readPv = (instance) => client.readProperty(sim.peer, ai(instance), P.PRESENT_VALUE);
  const linesOf = (instance) => sim.reports().filter((l) => l.split(' ')[1] === String(instance)).map((l) => l.split(' ').slice(0, 2).join(' '));
  // Returns once every line of what was done so far has been read: a read of
  // another input comes back with a line written after theirs.
  const flushed = async () => {
    const from = sim.lines.length;
    const value = (await readPv(22244)).values[0].value;
    await sim.waitFor((line) => line === `served 22244 ${value}`, 3000, from);
  };
  const timed = async (promise) => {
    const startMs = performance.now();
    const result = await promise;
    return { result, ms: performance.now() - startMs };
  };

  it('--drop INSTANCE:1 drops the first present-value read only, not other reads', async () => {
    assert.equal((await client.readProperty(sim.peer, ai(22220), P.OBJECT_NAME)).values[0].value, 'Room temperature');
    await assert.rejects(client.readProperty(sim.peer, ai(22220), P.ALL), { message: `BacnetError - Class:${ErrorClass.PROPERTY} - Code:${ErrorCode.UNKNOWN_PROPERTY}` });
    const first = readPv(22220);
    await sim.waitFor((line) => line === 'dropped 22220');
    assert.equal((await readPv(22220)).values[0].type, T.REAL);
    await assert.rejects(first, { message: 'ERR_TIMEOUT' });
    await flushed();
    assert.deepEqual(linesOf(22220), ['error 22220', 'dropped 22220', 'served 22220']);
  });

  it('--error INSTANCE:1 answers the first present-value read with Error property/other, inside ReadPropertyMultiple too', async () => {
    const first = await client.readPropertyMultiple(sim.peer, [{ objectId: ai(22223), properties: [ref(P.PRESENT_VALUE), ref(P.OBJECT_NAME)] }]);
    const [pv, name] = first.values[0].values;
    assert.deepEqual(pv.value[0].value, { errorClass: ErrorClass.PROPERTY, errorCode: ErrorCode.OTHER });
    assert.equal(name.value[0].value, 'Room humidity');
    assert.equal((await readPv(22223)).values[0].type, T.REAL);
    await flushed();
    assert.deepEqual(linesOf(22223), ['error 22223', 'served 22223']);
  });

  it('--delay INSTANCE:MS:1 holds the first present-value read back by MS', async () => {
    const first = await timed(readPv(22226));
    const second = await timed(readPv(22226));
    assert.ok(first.ms >= DELAY_MS - 10, `first reply after ${first.ms} ms`);
    assert.ok(second.ms < DELAY_MS - 50, `second reply after ${second.ms} ms`);
  });

  it('--drop INSTANCE without count drops every read of the present value, all included', async () => {
    await Promise.all([
      assert.rejects(readPv(22229), { message: 'ERR_TIMEOUT' }),
      assert.rejects(client.readPropertyMultiple(sim.peer, [{ objectId: ai(22229), properties: [ref(P.ALL)] }]), { message: 'ERR_TIMEOUT' }),
    ]);
    const { values } = await client.readPropertyMultiple(sim.peer, [{ objectId: ai(22229), properties: [ref(P.UNITS)] }]);
    assert.equal(values[0].values[0].value[0].value, bacnet.EngineeringUnits.PERCENT);
    await flushed();
    assert.deepEqual(linesOf(22229), ['dropped 22229', 'dropped 22229']);
  });

  it('--error INSTANCE without count fails every present-value read, by ReadProperty and required', async () => {
    for (let i = 0; i < 2; i++) await assert.rejects(readPv(22232), { message: INJECTED });
    const { values } = await client.readPropertyMultiple(sim.peer, [{ objectId: ai(22232), properties: [ref(P.REQUIRED)] }]);
    const failed = values[0].values.filter((item) => item.value[0]?.type === T.ERROR).map((item) => item.id);
    assert.deepEqual(failed, [P.PRESENT_VALUE]);
    await flushed();
    assert.deepEqual(linesOf(22232), ['error 22232', 'error 22232', 'error 22232']);
  });
});
