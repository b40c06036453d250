'use strict';
// A BACnet object as the simulator holds it: its identifier and its
// properties, each either a value (one or more application-data values, a
// list being several) or an array (elements addressable by array index).
// The properties are kept in the order of a read of `all`.

const { PropertyIdentifier: P } = require('@bacnet-js/client');
const { enumerated } = require('./values');

// A property whose value is computed at each read.
const computed = (read) => ({ read: () => [read()] });
const fixed = (value) => computed(() => value);
const list = (values) => ({ read: () => values });
const array = (elements) => ({ array: true, elements });

// Not listed in property-list.
const UNLISTED = new Set([P.OBJECT_IDENTIFIER, P.OBJECT_NAME, P.OBJECT_TYPE, P.PROPERTY_LIST]);

// `required` and `optional`: [[propertyId, property], ...], object-identifier,
// object-name and object-type first. property-list is added to the required
// ones.
function makeObject(id, required, optional) {
  const ids = [...required, ...optional].map(([pid]) => pid);
  const propertyList = array(() => ids.filter((pid) => !UNLISTED.has(pid)).map(enumerated));
  const requiredAll = [...required, [P.PROPERTY_LIST, propertyList]];
  return {
    id,
    properties: new Map([...requiredAll, ...optional]),
    required: requiredAll.map(([pid]) => pid),
    optional: optional.map(([pid]) => pid),
  };
}

module.exports = { makeObject, computed, fixed, list, array };
