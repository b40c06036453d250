'use strict';
// Present values of the analog inputs: the built-in formula, and how a value
// is encoded for the datatype an input serves.

const { ApplicationTag } = require('@bacnet-js/client');

// Value of instance number k (0..8) at t seconds after start: a base 10 apart
// per instance plus a +-2.5 sine of period 60 s, rounded to 1/256 so it is
// exact as a 32-bit float and prints briefly. Instances never share a value.
function presentValue(k, t) {
  const variation = 2.5 * Math.sin((2 * Math.PI * t) / 60 + k);
  return Math.fround(20 + 10 * k + Math.round(variation * 256) / 256);
}

const toCount = (v) => Math.max(0, Math.round(v));

// presentValueType of the device description -> application tag and the
// conversion of a number to it. REAL is what an analog input serves; the
// others exist to test clients against a device that serves something else.
const PRESENT_VALUE_TYPES = {
  real: { tag: ApplicationTag.REAL, convert: Math.fround },
  double: { tag: ApplicationTag.DOUBLE, convert: (v) => v },
  unsigned: { tag: ApplicationTag.UNSIGNED_INTEGER, convert: toCount },
  signed: { tag: ApplicationTag.SIGNED_INTEGER, convert: Math.round },
  enumerated: { tag: ApplicationTag.ENUMERATED, convert: toCount },
  boolean: { tag: ApplicationTag.BOOLEAN, convert: (v) => v !== 0 },
  null: { tag: ApplicationTag.NULL, convert: () => null },
};

// The application-data value of `number` served as `typeName`.
function encodePresentValue(typeName, number) {
  const { tag, convert } = PRESENT_VALUE_TYPES[typeName];
  return { type: tag, value: convert(number) };
}

module.exports = { presentValue, encodePresentValue, PRESENT_VALUE_TYPES };
