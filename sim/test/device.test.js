'use strict';
// The Device object of the default description: its properties and their
// datatypes, object-list by array index, errors, and the I-Am.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient } = require('../test-harness');

const { PropertyIdentifier: P, ApplicationTag: T, ObjectType } = bacnet;
const DEVICE = { type: ObjectType.DEVICE, instance: 1001 };
const INPUTS = Array.from({ length: 9 }, (_, k) => 22220 + 3 * k);

// A BitString value -> the numbers of its set bits.
const setBits = ({ value, bitsUsed }) =>
  Array.from({ length: bitsUsed }, (_, i) => i).filter((i) => (value[i >> 3] >> (i & 7)) & 1);

describe('Device object', () => {
  let sim;
  let client;
  before(async () => {
    [sim, client] = await Promise.all([startSim(), startClient()]);
  });
  const read = (property, options) => client.readProperty(sim.peer, DEVICE, property, options);

  const cases = [
    ['object-identifier', P.OBJECT_IDENTIFIER, T.OBJECTIDENTIFIER, DEVICE],
    ['object-name', P.OBJECT_NAME, T.CHARACTER_STRING, 'duzoriz-sim'],
    ['object-type', P.OBJECT_TYPE, T.ENUMERATED, ObjectType.DEVICE],
    ['system-status', P.SYSTEM_STATUS, T.ENUMERATED, 0],
    ['vendor-name', P.VENDOR_NAME, T.CHARACTER_STRING, 'duzoriz project'],
    ['vendor-identifier', P.VENDOR_IDENTIFIER, T.UNSIGNED_INTEGER, 999],
    ['model-name', P.MODEL_NAME, T.CHARACTER_STRING, 'BACnet/IP device simulator'],
    ['firmware-revision', P.FIRMWARE_REVISION, T.CHARACTER_STRING, '1.0'],
    ['application-software-version', P.APPLICATION_SOFTWARE_VERSION, T.CHARACTER_STRING, 'sim 1.0'],
    ['protocol-version', P.PROTOCOL_VERSION, T.UNSIGNED_INTEGER, 1],
    ['protocol-revision', P.PROTOCOL_REVISION, T.UNSIGNED_INTEGER, 14],
    ['max-apdu-length-accepted', P.MAX_APDU_LENGTH_ACCEPTED, T.UNSIGNED_INTEGER, 1476],
    ['segmentation-supported', P.SEGMENTATION_SUPPORTED, T.ENUMERATED, bacnet.Segmentation.NO_SEGMENTATION],
    ['apdu-timeout', P.APDU_TIMEOUT, T.UNSIGNED_INTEGER, 3000],
    ['number-of-apdu-retries', P.NUMBER_OF_APDU_RETRIES, T.UNSIGNED_INTEGER, 3],
    ['database-revision', P.DATABASE_REVISION, T.UNSIGNED_INTEGER, 1],
    ['description', P.DESCRIPTION, T.CHARACTER_STRING, 'Simulated room and air-handling controller'],
    ['location', P.LOCATION, T.CHARACTER_STRING, 'Test bench'],
  ];
  for (const [name, property, type, value] of cases) {
    it(`serves ${name} as one value of its datatype`, async () => {
      const reply = await read(property);
      assert.deepEqual(reply.objectId, DEVICE);
      assert.equal(reply.property.id, property);
      assert.equal(reply.values.length, 1);
      assert.equal(reply.values[0].type, type);
      assert.deepEqual(reply.values[0].value, value);
    });
  }

  it('lists ReadProperty, ReadPropertyMultiple and Who-Is as its services', async () => {
    const [value] = (await read(P.PROTOCOL_SERVICES_SUPPORTED)).values;
    assert.equal(value.type, T.BIT_STRING);
    assert.equal(value.value.bitsUsed, 41);
    assert.deepEqual(setBits(value.value), [bacnet.ServicesSupported.READ_PROPERTY, bacnet.ServicesSupported.READ_PROPERTY_MULTIPLE, bacnet.ServicesSupported.WHO_IS]);
  });

  it('lists analog input and device as its object types', async () => {
    const [value] = (await read(P.PROTOCOL_OBJECT_TYPES_SUPPORTED)).values;
    assert.equal(value.type, T.BIT_STRING);
    assert.equal(value.value.bitsUsed, 55);
    assert.deepEqual(setBits(value.value), [ObjectType.ANALOG_INPUT, ObjectType.DEVICE]);
  });

  it('serves device-address-binding as an empty list', async () => {
    assert.deepEqual((await read(P.DEVICE_ADDRESS_BINDING)).values, []);
  });

  it('serves object-list as the device and the nine inputs', async () => {
    const reply = await read(P.OBJECT_LIST);
    assert.ok(reply.values.every((v) => v.type === T.OBJECTIDENTIFIER));
    assert.deepEqual(
      reply.values.map((v) => v.value),
      [DEVICE, ...INPUTS.map((instance) => ({ type: ObjectType.ANALOG_INPUT, instance }))],
    );
  });

  const indexCases = [
    ['0 gives the length as Unsigned', 0, { type: T.UNSIGNED_INTEGER, value: 10 }],
    ['1 gives the device itself', 1, { type: T.OBJECTIDENTIFIER, value: DEVICE }],
    ['2 gives the first input', 2, { type: T.OBJECTIDENTIFIER, value: { type: 0, instance: 22220 } }],
    ['10 gives the last input', 10, { type: T.OBJECTIDENTIFIER, value: { type: 0, instance: 22244 } }],
  ];
  for (const [name, arrayIndex, value] of indexCases) {
    it(`object-list index ${name}`, async () => {
      const reply = await read(P.OBJECT_LIST, { arrayIndex });
      assert.equal(reply.property.index, arrayIndex);
      assert.deepEqual(reply.values.map(({ type, value: v }) => ({ type, value: v })), [value]);
    });
  }

  const errorCases = [
    ['object-list past its end', P.OBJECT_LIST, { arrayIndex: 11 }, bacnet.ErrorCode.INVALID_ARRAY_INDEX],
    ['an index on a non-array property', P.OBJECT_NAME, { arrayIndex: 1 }, bacnet.ErrorCode.PROPERTY_IS_NOT_AN_ARRAY],
    ['an unknown property', P.PRESENT_VALUE, {}, bacnet.ErrorCode.UNKNOWN_PROPERTY],
    ['all in ReadProperty', P.ALL, {}, bacnet.ErrorCode.UNKNOWN_PROPERTY],
  ];
  for (const [name, property, options, code] of errorCases) {
    it(`answers ${name} with Error property/${bacnet.ErrorCode[code].toLowerCase().replace(/_/g, '-')}`, async () => {
      await assert.rejects(read(property, options), { message: `BacnetError - Class:${bacnet.ErrorClass.PROPERTY} - Code:${code}` });
    });
  }

  it('property-list names every property but the identifying ones', async () => {
    const ids = (await read(P.PROPERTY_LIST)).values.map((v) => v.value);
    assert.ok(ids.includes(P.OBJECT_LIST) && ids.includes(P.DATABASE_REVISION) && ids.includes(P.LOCATION));
    for (const unlisted of [P.OBJECT_IDENTIFIER, P.OBJECT_NAME, P.OBJECT_TYPE, P.PROPERTY_LIST]) assert.ok(!ids.includes(unlisted));
  });

  it('takes the wildcard instance 4194303 for itself', async () => {
    const reply = await client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 4194303 }, P.OBJECT_IDENTIFIER);
    assert.deepEqual(reply.values[0].value, DEVICE);
  });

  it('answers another device instance with Error object/unknown-object', async () => {
    await assert.rejects(client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 1002 }, P.OBJECT_NAME), {
      message: `BacnetError - Class:${bacnet.ErrorClass.OBJECT} - Code:${bacnet.ErrorCode.UNKNOWN_OBJECT}`,
    });
  });

  const whoIsCases = [
    ['without limits', undefined, true],
    ['with limits around the device', { lowLimit: 1000, highLimit: 1001 }, true],
    ['with limits above the device', { lowLimit: 1002, highLimit: 2000 }, false],
  ];
  for (const [name, limits, answers] of whoIsCases) {
    it(`Who-Is ${name} is ${answers ? '' : 'not '}answered with an I-Am of max APDU 1476`, async () => {
      const iAms = [];
      const listener = (msg) => iAms.push(msg.payload);
      client.on('iAm', listener);
      client.whoIs(sim.peer, limits);
      await new Promise((resolve) => setTimeout(resolve, 200));
      client.off('iAm', listener);
      const expected = { deviceId: 1001, maxApdu: 1476, segmentation: bacnet.Segmentation.NO_SEGMENTATION, vendorId: 999 };
      assert.deepEqual(iAms.map(({ deviceId, maxApdu, segmentation, vendorId }) => ({ deviceId, maxApdu, segmentation, vendorId })), answers ? [expected] : []);
    });
  }
});
