'use strict';
// Reading one property of an object, with its array index: the values to
// send, or the error (class and code) to answer with.

const { ASN1_ARRAY_ALL, ErrorClass, ErrorCode } = require('@bacnet-js/client');
const { unsigned } = require('./values');

const failure = (errorClass, errorCode) => ({ error: { errorClass, errorCode } });

const UNKNOWN_OBJECT = failure(ErrorClass.OBJECT, ErrorCode.UNKNOWN_OBJECT);

// Index 0 of an array is its length; 1..length its elements.
function readProperty(object, propertyId, index) {
  if (!object) return UNKNOWN_OBJECT;
  const property = object.properties.get(propertyId);
  if (!property) return failure(ErrorClass.PROPERTY, ErrorCode.UNKNOWN_PROPERTY);
  if (index === ASN1_ARRAY_ALL) return { values: property.array ? property.elements() : property.read() };
  if (!property.array) return failure(ErrorClass.PROPERTY, ErrorCode.PROPERTY_IS_NOT_AN_ARRAY);
  const elements = property.elements();
  if (index === 0) return { values: [unsigned(elements.length)] };
  if (index > elements.length) return failure(ErrorClass.PROPERTY, ErrorCode.INVALID_ARRAY_INDEX);
  return { values: [elements[index - 1]] };
}

module.exports = { readProperty, failure, UNKNOWN_OBJECT };
