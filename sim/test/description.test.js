'use strict';
// A device description other than the default: which inputs exist, the
// device's identity, an out-of-service input in fault, fixed present values
// and a present value of another datatype.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const bacnet = require('@bacnet-js/client');
const { startSim, startClient, writeScratch } = require('../test-harness');

const { PropertyIdentifier: P, ApplicationTag: T, ObjectType, ErrorClass, ErrorCode, StatusFlags: F } = bacnet;
const ai = (instance) => ({ type: ObjectType.ANALOG_INPUT, instance });

const PLANT = {
  device: {
    instance: 4711,
    name: 'Plant room controller',
    vendorName: 'Example Controls',
    vendorId: 1234,
    modelName: 'PRC-9',
    firmwareRevision: '4.2.1',
    applicationSoftwareVersion: 'plant 7',
    databaseRevision: 17,
  },
  analogInputs: [
    { instance: 22220, name: 'Boiler flow', units: 'degrees-celsius', presentValue: 71.25 },
    {
      instance: 22226,
      name: 'Outside air',
      description: 'Sensor on the north wall',
      units: 64,
      outOfService: true,
      reliability: 'open-loop',
      eventState: 'high-limit',
      statusFlags: ['overridden'],
      presentValue: -3.5,
    },
    { instance: 22229, name: 'Burner starts', units: 'no-units', presentValue: 42.4, presentValueType: 'unsigned' },
    { instance: 22244, name: 'Pump speed' },
  ],
};

// A BitString value -> the numbers of its set bits.
const setBits = ({ value, bitsUsed }) =>
  Array.from({ length: bitsUsed }, (_, i) => i).filter((i) => (value[i >> 3] >> (i & 7)) & 1);

describe('A described device', () => {
  let sim;
  let client;
  const device = { type: ObjectType.DEVICE, instance: 4711 };
  before(async () => {
    [sim, client] = await Promise.all([startSim(['--description', writeScratch('plant.json', PLANT)]), startClient()]);
  });
  const value = async (objectId, property) => (await client.readProperty(sim.peer, objectId, property)).values[0];

  const deviceCases = [
    [P.OBJECT_IDENTIFIER, device],
    [P.OBJECT_NAME, 'Plant room controller'],
    [P.VENDOR_NAME, 'Example Controls'],
    [P.VENDOR_IDENTIFIER, 1234],
    [P.MODEL_NAME, 'PRC-9'],
    [P.FIRMWARE_REVISION, '4.2.1'],
    [P.APPLICATION_SOFTWARE_VERSION, 'plant 7'],
    [P.DATABASE_REVISION, 17],
  ];
  for (const [property, expected] of deviceCases) {
    it(`takes device property ${property} from the description`, async () => {
      assert.deepEqual((await value(device, property)).value, expected);
    });
  }

  it('has no description or location when the description gives none', async () => {
    const { values } = await client.readPropertyMultiple(sim.peer, [{ objectId: device, properties: [{ id: P.OPTIONAL, index: bacnet.ASN1_ARRAY_ALL }] }]);
    assert.deepEqual(values[0].values, []);
  });

  it('lists only the described inputs, in their order', async () => {
    const { values } = await client.readProperty(sim.peer, device, P.OBJECT_LIST);
    assert.deepEqual(values.map((v) => v.value), [device, ai(22220), ai(22226), ai(22229), ai(22244)]);
  });

  for (const instance of [22223, 22232, 22241]) {
    it(`answers input ${instance}, which it lacks, with Error object/unknown-object`, async () => {
      await assert.rejects(client.readProperty(sim.peer, ai(instance), P.PRESENT_VALUE), {
        message: `BacnetError - Class:${ErrorClass.OBJECT} - Code:${ErrorCode.UNKNOWN_OBJECT}`,
      });
    });
  }

  const outOfService = [
    [P.OUT_OF_SERVICE, T.BOOLEAN, true],
    [P.RELIABILITY, T.ENUMERATED, bacnet.Reliability.OPEN_LOOP],
    [P.EVENT_STATE, T.ENUMERATED, bacnet.EventState.HIGH_LIMIT],
    [P.UNITS, T.ENUMERATED, bacnet.EngineeringUnits.DEGREES_FAHRENHEIT],
    [P.DESCRIPTION, T.CHARACTER_STRING, 'Sensor on the north wall'],
    [P.PRESENT_VALUE, T.REAL, -3.5],
  ];
  for (const [property, type, expected] of outOfService) {
    it(`serves property ${property} of the out-of-service input as described`, async () => {
      const v = await value(ai(22226), property);
      assert.deepEqual([v.type, v.value], [type, expected]);
    });
  }

  it('sets every status flag of the out-of-service input that is in alarm, in fault and overridden', async () => {
    assert.deepEqual(setBits((await value(ai(22226), P.STATUS_FLAGS)).value), [F.IN_ALARM, F.FAULT, F.OVERRIDDEN, F.OUT_OF_SERVICE]);
  });

  it('gives an input with only instance and name the defaults', async () => {
    const { values } = await client.readPropertyMultiple(sim.peer, [{ objectId: ai(22244), properties: [P.DESCRIPTION, P.UNITS, P.RELIABILITY, P.OUT_OF_SERVICE, P.STATUS_FLAGS].map((id) => ({ id, index: bacnet.ASN1_ARRAY_ALL })) }]);
    assert.deepEqual(
      values[0].values.map((item) => item.value[0].value),
      ['', bacnet.EngineeringUnits.NO_UNITS, bacnet.Reliability.NO_FAULT_DETECTED, false, { value: [0], bitsUsed: 4 }],
    );
  });

  it('serves a fixed present value at every read', async () => {
    for (let i = 0; i < 3; i++) assert.deepEqual(await value(ai(22220), P.PRESENT_VALUE), { type: T.REAL, value: 71.25 });
    await sim.waitFor((line) => line === 'served 22220 71.25');
  });

  it('serves a present value of another datatype and reports it', async () => {
    assert.deepEqual(await value(ai(22229), P.PRESENT_VALUE), { type: T.UNSIGNED_INTEGER, value: 42 });
    await sim.waitFor((line) => line === 'served 22229 42');
  });

  it('answers Who-Is with its instance and vendor', async () => {
    const iAm = new Promise((resolve) => client.once('iAm', (msg) => resolve(msg.payload)));
    client.whoIs(sim.peer);
    const { deviceId, vendorId, maxApdu } = await iAm;
    assert.deepEqual({ deviceId, vendorId, maxApdu }, { deviceId: 4711, vendorId: 1234, maxApdu: 1476 });
  });
});

describe('--device-id', () => {
  it('overrides the instance of the description', async () => {
    const [sim, client] = await Promise.all([startSim(['--description', writeScratch('plant.json', PLANT), '--device-id', '77']), startClient()]);
    const reply = await client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 77 }, P.OBJECT_IDENTIFIER);
    assert.deepEqual(reply.values[0].value, { type: ObjectType.DEVICE, instance: 77 });
    await assert.rejects(client.readProperty(sim.peer, { type: ObjectType.DEVICE, instance: 4711 }, P.OBJECT_NAME));
    await sim.stop();
  });
});
