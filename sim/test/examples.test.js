'use strict';
// The example descriptions (sim/device.json and sim/examples/): each serves
// one input overridden, in fault with its reliability, in high-limit or
// frozen, and the others healthy; status-flags, event-state, reliability and
// out-of-service agree between ReadProperty and ReadPropertyMultiple, and
// the object-list holds the nine inputs.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient, sleep } = require('../test-harness');

const { PropertyIdentifier: P, ObjectType, EventState, Reliability, ASN1_ARRAY_ALL } = bacnet;
const INPUTS = Array.from({ length: 9 }, (_, k) => 22220 + 3 * k);
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });
const STATE = [P.STATUS_FLAGS, P.EVENT_STATE, P.RELIABILITY, P.OUT_OF_SERVICE];

// The set bits of a status-flags value: in-alarm, fault, overridden, out-of-service.
const FLAG_NAMES = ['in-alarm', 'fault', 'overridden', 'out-of-service'];
const flagNames = ({ value }) => FLAG_NAMES.filter((_, i) => (value[0] >> i) & 1);

const HEALTHY = { flags: [], eventState: EventState.NORMAL, reliability: Reliability.NO_FAULT_DETECTED, outOfService: false };
// [file, the input that is not healthy, what it serves]
const EXAMPLES = [
  ['device.json'],
  ['examples/overridden.json', 22223, { ...HEALTHY, flags: ['overridden'] }],
  ['examples/fault.json', 22232, { ...HEALTHY, flags: ['fault'], reliability: Reliability.OPEN_LOOP }],
  ['examples/high-limit.json', 22238, { ...HEALTHY, flags: ['in-alarm'], eventState: EventState.HIGH_LIMIT }],
  ['examples/frozen.json'],
];

const stateOf = ([flags, eventState, reliability, outOfService]) => ({
  flags: flagNames(flags.value),
  eventState: eventState.value,
  reliability: reliability.value,
  outOfService: outOfService.value,
});

for (const [file, odd, served] of EXAMPLES) {
  describe(`${file}`, () => {
    let sim;
    let client;
    before(async () => {
      [sim, client] = await Promise.all([startSim(['--description', path.join(__dirname, '..', file)]), startClient()]);
    });
    const expected = (instance) => (instance === odd ? served : HEALTHY);

    it(`serves ${odd ? `input ${odd} as described and ` : ''}every other input healthy, by ReadPropertyMultiple`, async () => {
      const accesses = INPUTS.map((instance) => ({ objectId: ai(instance), properties: STATE.map((id) => ({ id, index: ASN1_ARRAY_ALL })) }));
      const { values } = await client.readPropertyMultiple(sim.peer, accesses);
      const got = values.map((access) => [access.objectId.instance, stateOf(access.values.map((item) => item.value[0]))]);
      assert.deepEqual(got, INPUTS.map((instance) => [instance, expected(instance)]));
    });

    it('serves the same by ReadProperty', async () => {
      for (const instance of INPUTS) {
        const values = [];
        for (const property of STATE) values.push((await client.readProperty(sim.peer, ai(instance), property)).values[0]);
        assert.deepEqual(stateOf(values), expected(instance), `input ${instance}`);
      }
    });

    it('lists the nine inputs in its object-list', async () => {
      const { values } = await client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 1001 }, P.OBJECT_LIST);
      assert.deepEqual(values.slice(1).map((v) => v.value), INPUTS.map(ai));
    });
  });
}

describe('examples/frozen.json', () => {
  it('keeps the present value of input 22241 while the others change', async () => {
    const [sim, client] = await Promise.all([startSim(['--description', path.join(__dirname, '..', 'examples', 'frozen.json')]), startClient()]);
    const read = async () => {
      const accesses = INPUTS.map((instance) => ({ objectId: ai(instance), properties: [{ id: P.PRESENT_VALUE, index: ASN1_ARRAY_ALL }] }));
      const { values } = await client.readPropertyMultiple(sim.peer, accesses);
      return values.map((access) => access.values[0].value[0].value);
    };
    const first = await read();
    await sleep(1500); // the built-in curve moves by more than 1/256 in a second
    const second = await read();
    const changed = INPUTS.filter((_, i) => first[i] !== second[i]);
    assert.deepEqual(changed, INPUTS.filter((instance) => instance !== 22241));
    await sim.stop();
  });
});

describe('examples/off-by-one.json', () => {
  let sim;
  let client;
  before(async () => {
    [sim, client] = await Promise.all([startSim(['--description', path.join(__dirname, '..', 'examples', 'off-by-one.json')]), startClient()]);
  });
  const shifted = INPUTS.map((instance) => instance + 1);

  it('lists the inputs one instance up in its object-list', async () => {
    const { values } = await client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 1001 }, P.OBJECT_LIST);
    assert.deepEqual(values.slice(1).map((v) => v.value), shifted.map(ai));
  });

  it('serves a distinct present value at each of them and reports it', async () => {
    const accesses = shifted.map((instance) => ({ objectId: ai(instance), properties: [{ id: P.PRESENT_VALUE, index: ASN1_ARRAY_ALL }] }));
    const { values } = await client.readPropertyMultiple(sim.peer, accesses);
    const numbers = values.map((access) => access.values[0].value[0].value);
    assert.equal(new Set(numbers).size, 9, String(numbers));
    await sim.waitFor((line) => line === `served 22245 ${numbers[8]}`);
  });

  it('answers the instances the driver polls with Error object/unknown-object', async () => {
    for (const instance of [22220, 22244]) {
      await assert.rejects(client.readProperty(sim.peer, ai(instance), P.PRESENT_VALUE), { message: /Class:1 - Code:31$/ });
    }
  });
});
