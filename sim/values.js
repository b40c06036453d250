'use strict';
// Application-data values as @bacnet-js/client encodes them.

const { ApplicationTag: T } = require('@bacnet-js/client');

const characterString = (value) => ({ type: T.CHARACTER_STRING, value });
const unsigned = (value) => ({ type: T.UNSIGNED_INTEGER, value });
const enumerated = (value) => ({ type: T.ENUMERATED, value });
const boolean = (value) => ({ type: T.BOOLEAN, value });
const bitString = (bits) => ({ type: T.BIT_STRING, value: bits });
const objectIdentifier = (type, instance) => ({ type: T.OBJECTIDENTIFIER, value: { type, instance } });

module.exports = { characterString, unsigned, enumerated, boolean, bitString, objectIdentifier };
