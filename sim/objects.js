'use strict';
// The objects of the simulated device: its Device object and the analog
// inputs of the description, looked up by object identifier.

const { ObjectType } = require('@bacnet-js/client');
const { deviceObject } = require('./device-object');
const { analogInput } = require('./analog-input');

const WILDCARD_INSTANCE = 4194303; // a Device instance that means "this device"

const keyOf = ({ type, instance }) => `${type}:${instance}`;

// `valueSource(input)` gives the function that yields that input's present
// value at the time of a read.
function buildObjects(description, deviceId, valueSource) {
  const inputs = description.analogInputs.map((input) => analogInput(input, valueSource(input)));
  const ids = () => [device.id, ...inputs.map((o) => o.id)];
  const device = deviceObject(description.device, deviceId, ids);
  const byKey = new Map([device, ...inputs].map((o) => [keyOf(o.id), o]));
  return {
    device,
    find(objectId) {
      if (objectId.type === ObjectType.DEVICE && objectId.instance === WILDCARD_INSTANCE) return device;
      return byKey.get(keyOf(objectId));
    },
  };
}

module.exports = { buildObjects };
