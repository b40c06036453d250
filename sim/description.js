'use strict';
// Device description: a JSON file that says what the simulated controller is,
// so that it can mirror a real one. sim/device.json is used when no
// --description FILE is given. Unknown members are errors (a typo must not go
// unnoticed); any error names the file and the member, and sim.js exits 2.
//
// {
//   "device": {
//     "instance": 1001,                       optional, default 1001; --device-id overrides it
//     "name": "SIM-1001",                     object-name
//     "vendorName": "…", "vendorId": 999,     vendor-name, vendor-identifier (0..65535)
//     "modelName": "…", "firmwareRevision": "…", "applicationSoftwareVersion": "…",
//     "description": "…", "location": "…",    optional, served only when given
//     "databaseRevision": 1                   optional, default 1
//   },
//   "analogInputs": [                         the inputs that exist, in object-list order:
//     {                                       each instance (0..4194302) at most once; the
//                                             driver polls 22220, 22223, …, 22244
//       "instance": 22220,
//       "name": "Room temperature",           unique within the device
//       "description": "…",                   default ""
//       "units": "degrees-celsius",           name (as in @bacnet-js/client's EngineeringUnits,
//                                             lower case with dashes) or number; default "no-units"
//       "outOfService": false,                default false
//       "reliability": "no-fault-detected",   name or number, default "no-fault-detected"
//       "eventState": "normal",               name or number, default "normal"
//       "statusFlags": ["overridden"],        flags to set besides those that follow from
//                                             eventState (in-alarm), reliability (fault) and
//                                             outOfService (out-of-service); default none.
//                                             in-alarm, fault or out-of-service listed here
//                                             must agree with those members
//       "presentValue": 21.5,                 optional fixed value; default the built-in formula
//       "frozen": false,                      true: the present value stays at its value at
//                                             start while the others move; default false
//       "presentValueType": "real"            real (default), double, unsigned, signed,
//                                             enumerated, boolean or null
//     }
//   ]
// }
//
// A --trace file overrides the present value of the inputs it has columns for.

const fs = require('fs');
const { EngineeringUnits, EventState, Reliability, StatusFlags } = require('@bacnet-js/client');
const { UsageError } = require('./usage-error');
const { PRESENT_VALUE_TYPES } = require('./present-value');

const INSTANCES = Array.from({ length: 9 }, (_, k) => 22220 + 3 * k);
const MAX_INSTANCE = 4194302;
const MAX_ENUM = 65535;
const MAX_TEXT_BYTES = 1024; // the library encodes a string of at most 1471 octets

class MemberError extends Error {}

const fail = (message) => {
  throw new MemberError(message);
};

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

function integer(min, max) {
  return (v) => (Number.isInteger(v) && v >= min && v <= max ? v : fail(`not an integer in ${min}..${max}: ${JSON.stringify(v)}`));
}

function text(v) {
  if (typeof v !== 'string') fail(`not a string: ${JSON.stringify(v)}`);
  if (Buffer.byteLength(v) > MAX_TEXT_BYTES) fail(`longer than ${MAX_TEXT_BYTES} bytes of UTF-8`);
  return v;
}

function boolean(v) {
  return typeof v === 'boolean' ? v : fail(`not true or false: ${JSON.stringify(v)}`);
}

function finite(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : fail(`not a number: ${JSON.stringify(v)}`);
}

// "degrees-celsius" -> EngineeringUnits.DEGREES_CELSIUS; a number as it is.
function enumerated(table, what) {
  return (v) => {
    if (typeof v === 'number') return integer(0, MAX_ENUM)(v);
    const value = typeof v === 'string' ? table[v.toUpperCase().replace(/-/g, '_')] : undefined;
    return typeof value === 'number' ? value : fail(`not a known ${what} name or a number: ${JSON.stringify(v)}`);
  };
}

function oneOf(names) {
  return (v) => (names.includes(v) ? v : fail(`not one of ${names.join(', ')}: ${JSON.stringify(v)}`));
}

function flagList(v) {
  if (!Array.isArray(v)) fail('not a list of status flag names');
  return v.map(enumerated(StatusFlags, 'status flag')).filter((f) => f <= StatusFlags.OUT_OF_SERVICE || fail(`not a status flag: ${f}`));
}

const required = (check) => ({ check, required: true });
const optional = (check, fallback) => ({ check, fallback });

const DEVICE = {
  instance: optional(integer(0, MAX_INSTANCE)),
  name: required(text),
  vendorName: required(text),
  vendorId: required(integer(0, 65535)),
  modelName: required(text),
  firmwareRevision: required(text),
  applicationSoftwareVersion: required(text),
  description: optional(text),
  location: optional(text),
  databaseRevision: optional(integer(0, 4294967295), 1),
};

const ANALOG_INPUT = {
  instance: required(integer(0, MAX_INSTANCE)),
  name: required(text),
  description: optional(text, ''),
  units: optional(enumerated(EngineeringUnits, 'engineering unit'), EngineeringUnits.NO_UNITS),
  outOfService: optional(boolean, false),
  reliability: optional(enumerated(Reliability, 'reliability'), Reliability.NO_FAULT_DETECTED),
  eventState: optional(enumerated(EventState, 'event state'), EventState.NORMAL),
  statusFlags: optional(flagList, []),
  presentValue: optional(finite),
  presentValueType: optional(oneOf(Object.keys(PRESENT_VALUE_TYPES)), 'real'),
  frozen: optional(boolean, false),
};

// A flag the description lists, and whether the input's other members set it.
const IMPLIED_FLAGS = [
  [StatusFlags.IN_ALARM, 'in-alarm', (input) => input.eventState !== EventState.NORMAL, 'an eventState other than normal'],
  [StatusFlags.FAULT, 'fault', (input) => input.reliability !== Reliability.NO_FAULT_DETECTED, 'a reliability other than no-fault-detected'],
  [StatusFlags.OUT_OF_SERVICE, 'out-of-service', (input) => input.outOfService, 'outOfService true'],
];

// A status flag listed against the member it follows from would serve an
// input that contradicts itself (say fault with no-fault-detected).
function checkFlags(input, where) {
  for (const [flag, name, implied, needs] of IMPLIED_FLAGS) {
    if (input.statusFlags.includes(flag) && !implied(input)) throw new MemberError(`${where}.statusFlags: "${name}" needs ${needs}`);
  }
}

// Checks `value` against `members` (name -> {check, required, fallback});
// `where` is the member path for messages.
function record(value, members, where) {
  if (!isObject(value)) throw new MemberError(`${where || 'the description'}: not an object`);
  const path = (name) => (where ? `${where}.${name}` : name);
  for (const name of Object.keys(value)) {
    if (!Object.hasOwn(members, name)) throw new MemberError(`${path(name)}: unknown member`);
  }
  const result = {};
  for (const [name, rule] of Object.entries(members)) {
    if (value[name] === undefined) {
      if (rule.required) throw new MemberError(`${path(name)}: missing`);
      if (rule.fallback !== undefined) result[name] = rule.fallback;
      continue;
    }
    try {
      result[name] = rule.check(value[name]);
    } catch (e) {
      if (!(e instanceof MemberError)) throw e;
      throw new MemberError(`${path(name)}: ${e.message}`);
    }
  }
  return result;
}

function unique(items, key, where) {
  const seen = new Set();
  items.forEach((item, i) => {
    if (seen.has(item[key])) throw new MemberError(`${where}[${i}].${key}: ${JSON.stringify(item[key])} given twice`);
    seen.add(item[key]);
  });
}

// Validated description with defaults filled in; each analog input carries
// k, its place in the built-in formula: 0..8 for the nine instances the
// driver polls, 9, 10, ... for any others in list order.
function parseDescription(json) {
  const top = record(json, { device: required((v) => v), analogInputs: required((v) => v) }, '');
  const device = record(top.device, DEVICE, 'device');
  if (!Array.isArray(top.analogInputs)) throw new MemberError('analogInputs: not a list');
  let others = 0;
  const analogInputs = top.analogInputs.map((ai, i) => {
    const input = record(ai, ANALOG_INPUT, `analogInputs[${i}]`);
    checkFlags(input, `analogInputs[${i}]`);
    const k = INSTANCES.includes(input.instance) ? INSTANCES.indexOf(input.instance) : INSTANCES.length + others++;
    return { ...input, k };
  });
  unique(analogInputs, 'instance', 'analogInputs');
  const names = [{ name: device.name }, ...analogInputs];
  names.forEach((o, i) => {
    if (names.findIndex((p) => p.name === o.name) !== i) throw new MemberError(`object name ${JSON.stringify(o.name)} given twice`);
  });
  return { device, analogInputs };
}

function loadDescription(file) {
  let json;
  try {
    json = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    throw new UsageError(`${file}: ${e.code ? `cannot read: ${e.message}` : `not valid JSON: ${e.message}`}`);
  }
  try {
    return parseDescription(json);
  } catch (e) {
    if (!(e instanceof MemberError)) throw e;
    throw new UsageError(`${file}: ${e.message}`);
  }
}

module.exports = { loadDescription, parseDescription, INSTANCES };
