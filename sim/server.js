'use strict';
// Answers what @bacnet-js/client hands on: ReadProperty, ReadPropertyMultiple
// and Who-Is (the gate has answered every other confirmed request). Applies
// the fault options to present-value reads and writes a stdout line for each
// present value served, error answered and request dropped.

const { ErrorClass, ErrorCode, ObjectType, PropertyIdentifier: P, Segmentation, AbortReason } = require('@bacnet-js/client');
const wire = require('./wire');
const { readProperty, failure } = require('./read-property');
const { readAccessResults, isError } = require('./read-property-multiple');

const INJECTED_ERROR = failure(ErrorClass.PROPERTY, ErrorCode.OTHER);
// References that read an analog input's present value.
const READS_PRESENT_VALUE = new Set([P.PRESENT_VALUE, P.ALL, P.REQUIRED]);

const isPresentValue = (objectId, propertyId) =>
  objectId.type === ObjectType.ANALOG_INPUT && propertyId === P.PRESENT_VALUE;

// The analog-input instance whose present value a read access (an object
// and property references) reads, as a list of zero or one.
function presentValueInstances({ objectId, properties }) {
  const reads = objectId.type === ObjectType.ANALOG_INPUT && properties.some((ref) => READS_PRESENT_VALUE.has(ref.id));
  return reads ? [objectId.instance] : [];
}

// Reads one reference; the present value of an instance in `errors` is
// answered with an injected error, as long as the object exists.
function readerWith(errors) {
  return (object, ref) => {
    if (object && isPresentValue(object.id, ref.id) && errors.has(object.id.instance)) return INJECTED_ERROR;
    return readProperty(object, ref.id, ref.index);
  };
}

// `out(line)` writes one stdout line.
// `iAmBroadcast`: "ip:port" an I-Am is broadcast to instead of being sent to
// the asker, or undefined.
function startServer({ client, transport, objects, faults, out, deviceId, vendorId, iAmBroadcast }) {
  const pending = new Set(); // timers of delayed replies
  let stopped = false;

  const sendTo = (receiver, datagram) => transport.send(datagram, datagram.length, receiver.address);
  const tooLong = (req, length) => {
    if (length <= wire.maxApduOf(req.maxApdu)) return false;
    sendTo(req.header.sender, wire.abortDatagram(req.header.sender, req.invokeId, AbortReason.SEGMENTATION_NOT_SUPPORTED));
    return true;
  };

  // Runs `reply` now or after `delayMs`; a delayed reply carries the value
  // current at sending time.
  function later(delayMs, reply) {
    if (delayMs === undefined) return reply();
    const timer = setTimeout(() => {
      pending.delete(timer);
      reply();
    }, delayMs);
    pending.add(timer);
  }

  function replyReadProperty(req, errors) {
    const { objectId, property } = req.payload;
    const object = objects.find(objectId);
    const result = readerWith(errors)(object, property);
    const sender = req.header.sender;
    if (result.error) {
      client.errorResponse(sender, req.service, req.invokeId, result.error.errorClass, result.error.errorCode);
      return out(`error ${objectId.instance}`);
    }
    if (tooLong(req, wire.readPropertyAckLength(object.id, property, result.values))) return;
    client.readPropertyResponse(sender, req.invokeId, object.id, property, result.values);
    if (isPresentValue(object.id, property.id)) out(`served ${object.id.instance} ${String(result.values[0].value)}`);
  }

  function replyReadPropertyMultiple(req, errors) {
    const results = readAccessResults(req.payload.properties, (id) => objects.find(id), readerWith(errors));
    if (tooLong(req, wire.readPropertyMultipleAckLength(results))) return;
    client.readPropertyMultipleResponse(req.header.sender, req.invokeId, results);
    for (const { objectId, values } of results) {
      for (const item of values) {
        if (isError(item)) out(`error ${objectId.instance}`);
        else if (isPresentValue(objectId, item.property.id)) out(`served ${objectId.instance} ${String(item.value[0].value)}`);
      }
    }
  }

  // `instances(req)`: the analog inputs whose present value the request
  // reads. The library emits one event per datagram, so a resend of the same
  // invoke id is counted as a further request.
  function handle(instances, reply) {
    return (req) => {
      if (stopped) return;
      const verdict = faults.decide(instances(req));
      if (verdict.dropped.length > 0) return verdict.dropped.forEach((instance) => out(`dropped ${instance}`));
      later(verdict.delayMs, () => reply(req, verdict.errors));
    };
  }

  const readPropertyInstances = ({ payload }) => (isPresentValue(payload.objectId, payload.property.id) ? [payload.objectId.instance] : []);
  const multipleInstances = ({ payload }) => payload.properties.flatMap(presentValueInstances);
  client.on('readProperty', handle(readPropertyInstances, replyReadProperty));
  client.on('readPropertyMultiple', handle(multipleInstances, replyReadPropertyMultiple));

  // I-Am goes back to the asker only (the library would otherwise broadcast),
  // or with iAmBroadcast only as a broadcast: on the local network, or on the
  // asker's network when that is a remote one.
  client.on('whoIs', (req) => {
    const { lowLimit, highLimit } = req.payload || {};
    if (lowLimit !== undefined && highLimit !== undefined && (deviceId < lowLimit || deviceId > highLimit)) return;
    const sender = req.header.sender;
    const broadcast = iAmBroadcast !== undefined;
    const receiver = broadcast ? { address: iAmBroadcast, net: sender.net } : sender;
    sendTo(receiver, wire.iAmDatagram(receiver, deviceId, Segmentation.NO_SEGMENTATION, vendorId, broadcast));
  });

  return {
    stop() {
      stopped = true;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    },
  };
}

module.exports = { startServer };
