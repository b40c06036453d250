'use strict';
// ReadPropertyMultiple: the read access results for a request's read
// accesses (an object and its property references each), in the form
// @bacnet-js/client encodes. The property
// identifiers all, required and optional stand for those properties of the
// object; a property that cannot be read gets its error in the result.

const { ASN1_ARRAY_ALL, ErrorClass, ErrorCode, PropertyIdentifier: P } = require('@bacnet-js/client');
const { failure, UNKNOWN_OBJECT } = require('./read-property');

const SPECIAL = {
  [P.ALL]: (object) => [...object.properties.keys()],
  [P.REQUIRED]: (object) => object.required,
  [P.OPTIONAL]: (object) => object.optional,
};

// One reference -> the references to read and the result of each; a special
// one of an unknown object, or with an array index, is a single error.
function readReference(object, ref, read) {
  const special = SPECIAL[ref.id];
  if (!special) return [[ref, read(object, ref)]];
  if (!object) return [[ref, UNKNOWN_OBJECT]];
  if (ref.index !== ASN1_ARRAY_ALL) return [[ref, failure(ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY)]];
  return special(object).map((id) => {
    const expanded = { id, index: ASN1_ARRAY_ALL };
    return [expanded, read(object, expanded)];
  });
}

function resultItem([property, result]) {
  if (!result.error) return { property, value: result.values };
  return { property, value: [{ value: { type: 'BacnetError', ...result.error } }] };
}

// `find(objectId)`: the object or undefined; `read(object, ref)`: the
// result of reading one property reference ({values} or {error}).
function readAccessResults(accesses, find, read) {
  return accesses.map(({ objectId, properties }) => {
    const object = find(objectId);
    return {
      objectId: object ? object.id : objectId,
      values: properties.flatMap((ref) => readReference(object, ref, read)).map(resultItem),
    };
  });
}

const isError = (item) => item.value[0]?.value?.type === 'BacnetError';

module.exports = { readAccessResults, isError };
