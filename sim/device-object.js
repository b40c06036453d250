'use strict';
// The Device object: what the device is (from the description) and what it
// does: ReadProperty, ReadPropertyMultiple and Who-Is, no segmentation, APDUs
// of up to 1476 octets.

const bacnet = require('@bacnet-js/client');
const { makeObject, fixed, list, array } = require('./object-model');
const { characterString, unsigned, enumerated, bitString, objectIdentifier } = require('./values');
const { MAX_APDU } = require('./wire');

const { PropertyIdentifier: P, ObjectType, DeviceStatus, Segmentation, ServicesSupported: S } = bacnet;

const PROTOCOL_VERSION = 1;
const PROTOCOL_REVISION = 14;
// Bit string lengths of protocol revision 14: services 0..40, object types 0..54.
const SERVICE_BITS = 41;
const OBJECT_TYPE_BITS = 55;
const APDU_TIMEOUT_MS = 3000;
const APDU_RETRIES = 3;

const SERVICES = new bacnet.GenericBitString(SERVICE_BITS, [S.READ_PROPERTY, S.READ_PROPERTY_MULTIPLE, S.WHO_IS]);
const OBJECT_TYPES = new bacnet.GenericBitString(OBJECT_TYPE_BITS, [ObjectType.ANALOG_INPUT, ObjectType.DEVICE]);

// `device`: the description's device member; `objectIds()`: the object-list.
function deviceObject(device, instance, objectIds) {
  const text = (v) => fixed(characterString(v));
  const number = (v) => fixed(unsigned(v));
  const required = [
    [P.OBJECT_IDENTIFIER, fixed(objectIdentifier(ObjectType.DEVICE, instance))],
    [P.OBJECT_NAME, text(device.name)],
    [P.OBJECT_TYPE, fixed(enumerated(ObjectType.DEVICE))],
    [P.SYSTEM_STATUS, fixed(enumerated(DeviceStatus.OPERATIONAL))],
    [P.VENDOR_NAME, text(device.vendorName)],
    [P.VENDOR_IDENTIFIER, number(device.vendorId)],
    [P.MODEL_NAME, text(device.modelName)],
    [P.FIRMWARE_REVISION, text(device.firmwareRevision)],
    [P.APPLICATION_SOFTWARE_VERSION, text(device.applicationSoftwareVersion)],
    [P.PROTOCOL_VERSION, number(PROTOCOL_VERSION)],
    [P.PROTOCOL_REVISION, number(PROTOCOL_REVISION)],
    [P.PROTOCOL_SERVICES_SUPPORTED, fixed(bitString(SERVICES))],
    [P.PROTOCOL_OBJECT_TYPES_SUPPORTED, fixed(bitString(OBJECT_TYPES))],
    [P.OBJECT_LIST, array(() => objectIds().map(({ type, instance: i }) => objectIdentifier(type, i)))],
    [P.MAX_APDU_LENGTH_ACCEPTED, number(MAX_APDU)],
    [P.SEGMENTATION_SUPPORTED, fixed(enumerated(Segmentation.NO_SEGMENTATION))],
    [P.APDU_TIMEOUT, number(APDU_TIMEOUT_MS)],
    [P.NUMBER_OF_APDU_RETRIES, number(APDU_RETRIES)],
    [P.DEVICE_ADDRESS_BINDING, list([])],
    [P.DATABASE_REVISION, number(device.databaseRevision)],
  ];
  const optional = [];
  if (device.description !== undefined) optional.push([P.DESCRIPTION, text(device.description)]);
  if (device.location !== undefined) optional.push([P.LOCATION, text(device.location)]);
  return makeObject({ type: ObjectType.DEVICE, instance }, required, optional);
}

module.exports = { deviceObject };
