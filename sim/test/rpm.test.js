'use strict';
// ReadPropertyMultiple: all, required and optional, explicit references with
// array indexes, errors inside the results, replies too long for the asker.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient, exchange } = require('../test-harness');

const { PropertyIdentifier: P, ApplicationTag: T, ObjectType, ErrorClass, ErrorCode, MaxApduLengthAccepted } = bacnet;
const ALL_INDEX = bacnet.ASN1_ARRAY_ALL;
const DEVICE = { type: ObjectType.DEVICE, instance: 1001 };
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });
const ref = (id, index = ALL_INDEX) => ({ id, index });

const AI_REQUIRED = [P.OBJECT_IDENTIFIER, P.OBJECT_NAME, P.OBJECT_TYPE, P.PRESENT_VALUE, P.STATUS_FLAGS, P.EVENT_STATE, P.OUT_OF_SERVICE, P.UNITS, P.PROPERTY_LIST];
const AI_OPTIONAL = [P.DESCRIPTION, P.RELIABILITY];
const DEVICE_REQUIRED = [
  P.OBJECT_IDENTIFIER, P.OBJECT_NAME, P.OBJECT_TYPE, P.SYSTEM_STATUS, P.VENDOR_NAME, P.VENDOR_IDENTIFIER, P.MODEL_NAME,
  P.FIRMWARE_REVISION, P.APPLICATION_SOFTWARE_VERSION, P.PROTOCOL_VERSION, P.PROTOCOL_REVISION,
  P.PROTOCOL_SERVICES_SUPPORTED, P.PROTOCOL_OBJECT_TYPES_SUPPORTED, P.OBJECT_LIST, P.MAX_APDU_LENGTH_ACCEPTED,
  P.SEGMENTATION_SUPPORTED, P.APDU_TIMEOUT, P.NUMBER_OF_APDU_RETRIES, P.DEVICE_ADDRESS_BINDING, P.DATABASE_REVISION,
  P.PROPERTY_LIST,
];
const DEVICE_OPTIONAL = [P.DESCRIPTION, P.LOCATION];

const errorOf = (item) => (item.value[0]?.type === T.ERROR ? item.value[0].value : undefined);

describe('ReadPropertyMultiple', () => {
  let sim;
  let client;
  before(async () => {
    [sim, client] = await Promise.all([startSim(), startClient()]);
  });
  const rpm = (accesses, options) => client.readPropertyMultiple(sim.peer, accesses, options);

  const expansions = [
    ['all of an analog input', ai(22226), P.ALL, [...AI_REQUIRED, ...AI_OPTIONAL]],
    ['required of an analog input', ai(22226), P.REQUIRED, AI_REQUIRED],
    ['optional of an analog input', ai(22226), P.OPTIONAL, AI_OPTIONAL],
    ['all of the device', DEVICE, P.ALL, [...DEVICE_REQUIRED, ...DEVICE_OPTIONAL]],
    ['required of the device', DEVICE, P.REQUIRED, DEVICE_REQUIRED],
    ['optional of the device', DEVICE, P.OPTIONAL, DEVICE_OPTIONAL],
  ];
  for (const [name, objectId, special, expected] of expansions) {
    it(`reads ${name}, each property without error`, async () => {
      const { values } = await rpm([{ objectId, properties: [ref(special)] }]);
      assert.equal(values.length, 1);
      assert.deepEqual(values[0].objectId, objectId);
      assert.deepEqual(values[0].values.map((item) => item.id), expected);
      assert.deepEqual(values[0].values.filter(errorOf), []);
    });
  }

  it('serves the same values as ReadProperty', async () => {
    const { values } = await rpm([{ objectId: ai(22229), properties: [ref(P.ALL)] }]);
    for (const item of values[0].values.filter((i) => i.id !== P.PRESENT_VALUE)) {
      const single = await client.readProperty(sim.peer, ai(22229), item.id);
      assert.deepEqual(item.value.map(({ type, value }) => [type, value]), single.values.map(({ type, value }) => [type, value]), `property ${item.id}`);
    }
  });

  // (The library's client leaves an array index of 0 out of the request.)
  it('reads several objects, with array indexes, and reports the present values', async () => {
    const from = sim.lines.length;
    const { values } = await rpm([
      { objectId: DEVICE, properties: [ref(P.OBJECT_LIST, 1), ref(P.OBJECT_LIST, 3), ref(P.OBJECT_NAME)] },
      { objectId: ai(22235), properties: [ref(P.PRESENT_VALUE), ref(P.UNITS)] },
    ]);
    assert.deepEqual(
      values[0].values.map((item) => [item.id, item.index, item.value.map((v) => v.value)]),
      [
        [P.OBJECT_LIST, 1, [DEVICE]],
        [P.OBJECT_LIST, 3, [ai(22223)]],
        [P.OBJECT_NAME, ALL_INDEX, ['duzoriz-sim']],
      ],
    );
    const [pv, units] = values[1].values;
    assert.equal(pv.value[0].type, T.REAL);
    assert.deepEqual(units.value.map((v) => v.value), [bacnet.EngineeringUnits.PERCENT]);
    await sim.waitFor((line) => line === `served 22235 ${pv.value[0].value}`, 3000, from);
  });

  it('gives the length of object-list for array index 0 (raw request: the client leaves index 0 out)', async () => {
    const device = [0x0c, 0x02, 0x00, 0x03, 0xe9]; // context 0: device 1001
    const request = [0x01, 0x04, 0x00, 0x05, 77, 0x0e, ...device, 0x1e, 0x09, 0x4c, 0x19, 0x00, 0x1f];
    const reply = await exchange(sim.address, [0x81, 0x0a, 0x00, 4 + request.length, ...request]);
    // Complex-ACK: object, property 76, index 0, value Unsigned 10.
    const ack = [0x01, 0x00, 0x30, 77, 0x0e, ...device, 0x1e, 0x29, 0x4c, 0x39, 0x00, 0x4e, 0x21, 0x0a, 0x4f, 0x1f];
    assert.deepEqual([...reply], [0x81, 0x0a, 0x00, 4 + ack.length, ...ack]);
  });

  const errors = [
    ['an unknown property', ai(22220), ref(P.PRIORITY_ARRAY), ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY],
    ['an index past the end of object-list', DEVICE, ref(P.OBJECT_LIST, 11), ErrorClass.PROPERTY, ErrorCode.INVALID_ARRAY_INDEX],
    ['an index on a non-array', ai(22220), ref(P.UNITS, 1), ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY],
    ['a property of an unknown object', ai(22222), ref(P.PRESENT_VALUE), ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT],
    ['all of an unknown object', ai(22222), ref(P.ALL), ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT],
  ];
  for (const [name, objectId, reference, errorClass, errorCode] of errors) {
    it(`gives ${name} its error inside the result, beside a good one`, async () => {
      const from = sim.lines.length;
      const { values } = await rpm([{ objectId, properties: [reference] }, { objectId: DEVICE, properties: [ref(P.VENDOR_IDENTIFIER)] }]);
      assert.deepEqual(values[0].objectId, objectId);
      assert.deepEqual(values[0].values.map((item) => [item.id, errorOf(item)]), [[reference.id, { errorClass, errorCode }]]);
      assert.deepEqual(values[1].values.map((item) => item.value[0].value), [999]);
      await sim.waitFor((line) => line === `error ${objectId.instance}`, 3000, from);
    });
  }

  const lengths = [
    ['all of the device to an asker of 206 octets', [{ objectId: DEVICE, properties: [ref(P.ALL)] }], MaxApduLengthAccepted.OCTETS_206, false],
    ['all of the device to an asker of 480 octets', [{ objectId: DEVICE, properties: [ref(P.ALL)] }], MaxApduLengthAccepted.OCTETS_480, true],
    [
      'all of every object, past 1476 octets',
      [DEVICE, ...Array.from({ length: 9 }, (_, k) => ai(22220 + 3 * k))].map((objectId) => ({ objectId, properties: [ref(P.ALL)] })),
      MaxApduLengthAccepted.OCTETS_1476,
      false,
    ],
  ];
  for (const [name, accesses, maxApdu, fits] of lengths) {
    it(`${fits ? 'sends' : 'aborts (segmentation-not-supported)'} ${name}`, async () => {
      const reply = rpm(accesses, { maxApdu });
      if (fits) assert.equal((await reply).values.length, accesses.length);
      else await assert.rejects(reply, { message: `BacnetAbort - Reason:${bacnet.AbortReason.SEGMENTATION_NOT_SUPPORTED}` });
    });
  }
});
