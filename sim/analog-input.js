'use strict';
// An Analog Input object from one entry of the description. Its status flags
// follow from event-state (in-alarm), reliability (fault) and out-of-service,
// plus any the description sets.

const bacnet = require('@bacnet-js/client');
const { makeObject, fixed, computed } = require('./object-model');
const { characterString, enumerated, boolean, bitString, objectIdentifier } = require('./values');
const { encodePresentValue } = require('./present-value');

const { PropertyIdentifier: P, ObjectType, EventState, Reliability, StatusFlags } = bacnet;

function statusFlags(input) {
  const flags = new Set(input.statusFlags);
  if (input.eventState !== EventState.NORMAL) flags.add(StatusFlags.IN_ALARM);
  if (input.reliability !== Reliability.NO_FAULT_DETECTED) flags.add(StatusFlags.FAULT);
  if (input.outOfService) flags.add(StatusFlags.OUT_OF_SERVICE);
  return new bacnet.StatusFlagsBitString(...flags);
}

// `valueNow()`: the number the present value is at the time of a read.
function analogInput(input, valueNow) {
  const required = [
    [P.OBJECT_IDENTIFIER, fixed(objectIdentifier(ObjectType.ANALOG_INPUT, input.instance))],
    [P.OBJECT_NAME, fixed(characterString(input.name))],
    [P.OBJECT_TYPE, fixed(enumerated(ObjectType.ANALOG_INPUT))],
    [P.PRESENT_VALUE, computed(() => encodePresentValue(input.presentValueType, valueNow()))],
    [P.STATUS_FLAGS, fixed(bitString(statusFlags(input)))],
    [P.EVENT_STATE, fixed(enumerated(input.eventState))],
    [P.OUT_OF_SERVICE, fixed(boolean(input.outOfService))],
    [P.UNITS, fixed(enumerated(input.units))],
  ];
  const optional = [
    [P.DESCRIPTION, fixed(characterString(input.description))],
    [P.RELIABILITY, fixed(enumerated(input.reliability))],
  ];
  return makeObject({ type: ObjectType.ANALOG_INPUT, instance: input.instance }, required, optional);
}

module.exports = { analogInput };
