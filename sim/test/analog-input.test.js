'use strict';
// The analog inputs of the default description: their properties and
// datatypes, the present value of the built-in formula, errors.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient } = require('../test-harness');
const { presentValue } = require('../present-value');

const { PropertyIdentifier: P, ApplicationTag: T, ObjectType, EngineeringUnits: U, ErrorClass, ErrorCode } = bacnet;
const kebab = (name) => name.toLowerCase().replace(/_/g, '-');
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });

describe('Analog inputs', () => {
  let sim;
  let client;
  before(async () => {
    [sim, client] = await Promise.all([startSim(), startClient()]);
  });
  const read = (instance, property, options) => client.readProperty(sim.peer, ai(instance), property, options);

  const cases = [
    ['object-identifier', P.OBJECT_IDENTIFIER, T.OBJECTIDENTIFIER, ai(22220)],
    ['object-name', P.OBJECT_NAME, T.CHARACTER_STRING, 'Room temperature'],
    ['object-type', P.OBJECT_TYPE, T.ENUMERATED, ObjectType.ANALOG_INPUT],
    ['description', P.DESCRIPTION, T.CHARACTER_STRING, 'Room air temperature'],
    ['units', P.UNITS, T.ENUMERATED, U.DEGREES_CELSIUS],
    ['status-flags', P.STATUS_FLAGS, T.BIT_STRING, { value: [0], bitsUsed: 4 }],
    ['event-state', P.EVENT_STATE, T.ENUMERATED, bacnet.EventState.NORMAL],
    ['out-of-service', P.OUT_OF_SERVICE, T.BOOLEAN, false],
    ['reliability', P.RELIABILITY, T.ENUMERATED, bacnet.Reliability.NO_FAULT_DETECTED],
  ];
  for (const [name, property, type, value] of cases) {
    it(`serves ${name} as one value of its datatype`, async () => {
      const reply = await read(22220, property);
      assert.deepEqual(reply.objectId, ai(22220));
      assert.deepEqual(reply.values.map((v) => [v.type, v.value]), [[type, value]]);
    });
  }

  const units = [
    [22220, U.DEGREES_CELSIUS],
    [22223, U.PERCENT_RELATIVE_HUMIDITY],
    [22229, U.PERCENT],
    [22238, U.PASCALS],
    [22241, U.LITERS_PER_SECOND],
  ];
  for (const [instance, unit] of units) {
    it(`input ${instance} is in ${kebab(U[unit])}`, async () => {
      assert.deepEqual((await read(instance, P.UNITS)).values[0].value, unit);
    });
  }

  it('serves each present value as a REAL of the formula at the time of the read, and reports it', async () => {
    for (let k = 0; k < 9; k++) {
      const instance = 22220 + 3 * k;
      const from = sim.lines.length;
      const sentMs = performance.now();
      const reply = await read(instance, P.PRESENT_VALUE);
      const t = ((sentMs + performance.now()) / 2 - sim.readyMs) / 1000;
      const [value] = reply.values;
      assert.equal(value.type, T.REAL);
      // The curve changes by at most 0.27 per second; the read takes milliseconds.
      assert.ok(Math.abs(value.value - presentValue(k, t)) < 0.05, `${instance}: ${value.value} at ${t} s`);
      await sim.waitFor((line) => line === `served ${instance} ${value.value}`, 3000, from);
    }
  });

  it('lists its properties in property-list', async () => {
    const ids = (await read(22223, P.PROPERTY_LIST)).values.map((v) => v.value);
    assert.deepEqual(ids, [P.PRESENT_VALUE, P.STATUS_FLAGS, P.EVENT_STATE, P.OUT_OF_SERVICE, P.UNITS, P.DESCRIPTION, P.RELIABILITY]);
  });

  const errorCases = [
    ['an unknown property', 22220, P.PRIORITY_ARRAY, {}, ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY],
    ['an array index on present-value', 22220, P.PRESENT_VALUE, { arrayIndex: 1 }, ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY],
    ['an array index on status-flags', 22223, P.STATUS_FLAGS, { arrayIndex: 0 }, ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY],
    ['property-list past its end', 22223, P.PROPERTY_LIST, { arrayIndex: 8 }, ErrorClass.PROPERTY, ErrorCode.INVALID_ARRAY_INDEX],
    ['an instance between the nine', 22221, P.PRESENT_VALUE, {}, ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT],
    ['an instance after the nine', 22247, P.OBJECT_NAME, {}, ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT],
  ];
  for (const [name, instance, property, options, errorClass, code] of errorCases) {
    it(`answers ${name} with Error ${kebab(ErrorClass[errorClass])}/${kebab(ErrorCode[code])} and reports it`, async () => {
      const from = sim.lines.length;
      await assert.rejects(read(instance, property, options), { message: `BacnetError - Class:${errorClass} - Code:${code}` });
      await sim.waitFor((line) => line === `error ${instance}`, 3000, from);
    });
  }

  it('reports nothing for reads of other properties', async () => {
    const from = sim.lines.length;
    await read(22232, P.OBJECT_NAME);
    await read(22232, P.UNITS);
    // A present-value read after them marks where their lines would be.
    const marker = (await read(22244, P.PRESENT_VALUE)).values[0].value;
    await sim.waitFor((line) => line === `served 22244 ${marker}`, 3000, from);
    assert.deepEqual(sim.lines.slice(from).map((l) => l.line), [`served 22244 ${marker}`]);
  });
});
