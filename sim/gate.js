'use strict';
// Screens each datagram before @bacnet-js/client handles it, and answers the
// confirmed requests this device does not execute:
//   - a segmented request: Abort segmentation-not-supported (the device
//     neither sends nor receives segments);
//   - any service but ReadProperty and ReadPropertyMultiple: Reject
//     unrecognized-service (the library itself would answer a service it
//     knows with an Error PDU and drop one it does not know);
//   - a ReadProperty or ReadPropertyMultiple the library cannot decode:
//     Reject invalid-tag (the library would drop it, leaving the asker to
//     time out).
// Everything else goes on to the library.

const { AbortReason, ConfirmedServiceChoice, PduConReqBit, RejectReason } = require('@bacnet-js/client');
const wire = require('./wire');

const EXECUTED = new Set([ConfirmedServiceChoice.READ_PROPERTY, ConfirmedServiceChoice.READ_PROPERTY_MULTIPLE]);

// The answer to a datagram, or undefined when the library is to handle it.
function answerOf(msg, sender) {
  const request = wire.confirmedRequest(msg);
  if (!request) return undefined;
  const receiver = { address: sender, net: request.source?.net, adr: request.source?.adr };
  if (request.type & PduConReqBit.SEGMENTED_MESSAGE) {
    return wire.abortDatagram(receiver, request.invokeId, AbortReason.SEGMENTATION_NOT_SUPPORTED);
  }
  if (!EXECUTED.has(request.service)) {
    return wire.rejectDatagram(receiver, request.invokeId, RejectReason.UNRECOGNIZED_SERVICE);
  }
  if (!wire.decodes(request.service, msg, request.dataOffset)) {
    return wire.rejectDatagram(receiver, request.invokeId, RejectReason.INVALID_TAG);
  }
  return undefined;
}

// A screen in front of the library, for datagrams the network layer has
// taken: sends the answer with `send(datagram, sender)` and returns true when
// the datagram was answered here.
function makeGate(send) {
  return (msg, sender) => {
    const answer = answerOf(msg, sender);
    if (answer) send(answer, sender);
    return answer !== undefined;
  };
}

module.exports = { makeGate, answerOf };
