'use strict';
// The pieces of @bacnet-js/client's codec that its client class does not
// offer: Reject and Abort PDUs, an I-Am with a max-APDU of our choosing, the
// length of an acknowledgement before it is sent, and the header decoders
// that let a datagram be looked at before the client handles it. These reach
// into the library's dist/lib modules (the version is pinned by the lock
// file); nothing else in the simulator does.

const enums = require('@bacnet-js/client');
const bvlc = require('@bacnet-js/client/dist/lib/bvlc');
const npdu = require('@bacnet-js/client/dist/lib/npdu');
const apdu = require('@bacnet-js/client/dist/lib/apdu');
const services = require('@bacnet-js/client/dist/lib/services');

const { BvlcResultPurpose, NpduControlPriority, NpduControlBit, PduType, UnconfirmedServiceChoice } = enums;

const MAX_APDU = 1476; // the largest APDU BACnet/IP carries
const MAX_HOP_COUNT = 255;
// Room for the BVLC header and an NPDU with both network addresses.
const DATAGRAM_SIZE = MAX_APDU + 64;
const SERVER_BIT = 0x01; // Abort-PDU sent by the server side of the transaction

// Octets of the max-APDU-length-accepted codes of a confirmed request.
const MAX_APDU_BY_CODE = [50, 128, 206, 480, 1024, 1476];

function maxApduOf(code) {
  return Math.min(MAX_APDU_BY_CODE[code] ?? MAX_APDU, MAX_APDU);
}

// Encodes NPDU and APDU behind room for a BVLC header with `writeApdu`, then
// the BVLC header; returns the datagram. `receiver` may carry a remote
// network (net, adr) when the request came through a router.
function datagram(receiver, writeApdu, func = BvlcResultPurpose.ORIGINAL_UNICAST_NPDU) {
  const buffer = { buffer: Buffer.alloc(DATAGRAM_SIZE), offset: enums.BVLC_HEADER_LENGTH };
  npdu.encode(buffer, NpduControlPriority.NORMAL_MESSAGE, receiver, null, MAX_HOP_COUNT);
  writeApdu(buffer);
  bvlc.encode(buffer.buffer, func, buffer.offset);
  return buffer.buffer.subarray(0, buffer.offset);
}

// Reject-PDU and Abort-PDU share their layout: type, invoke id, reason.
function rejectDatagram(receiver, invokeId, reason) {
  return datagram(receiver, (b) => apdu.encodeAbort(b, PduType.REJECT, invokeId, reason));
}

function abortDatagram(receiver, invokeId, reason) {
  return datagram(receiver, (b) => apdu.encodeAbort(b, PduType.ABORT | SERVER_BIT, invokeId, reason));
}

// An Original-Unicast-NPDU, or with `broadcast` an Original-Broadcast-NPDU.
function iAmDatagram(receiver, deviceId, segmentation, vendorId, broadcast = false) {
  const func = broadcast ? BvlcResultPurpose.ORIGINAL_BROADCAST_NPDU : BvlcResultPurpose.ORIGINAL_UNICAST_NPDU;
  const writeApdu = (b) => {
    apdu.encodeUnconfirmedServiceRequest(b, PduType.UNCONFIRMED_REQUEST, UnconfirmedServiceChoice.I_AM);
    services.IAm.encode(b, deviceId, MAX_APDU, segmentation, vendorId);
  };
  return datagram(receiver, writeApdu, func);
}

const COMPLEX_ACK_HEADER = 3; // type, invoke id, service choice (unsegmented)

function ackLength(encodeServiceData) {
  const buffer = { buffer: Buffer.alloc(65536), offset: 0 };
  encodeServiceData(buffer);
  return COMPLEX_ACK_HEADER + buffer.offset;
}

function readPropertyAckLength(objectId, property, values) {
  return ackLength((b) => services.ReadProperty.encodeAcknowledge(b, objectId, property.id, property.index, values));
}

function readPropertyMultipleAckLength(results) {
  return ackLength((b) => services.ReadPropertyMultiple.encodeAcknowledge(b, results));
}

// The confirmed request in a datagram, or undefined when it is none (or not
// well-formed BACnet/IP, which the client drops as well): the APDU header
// fields, where the service data starts, and the source network if routed.
function confirmedRequest(msg) {
  const link = bvlc.decode(msg, 0);
  if (!link) return undefined;
  const network = npdu.decode(msg, link.len);
  if (!network || network.funct & NpduControlBit.NETWORK_LAYER_MESSAGE) return undefined;
  const offset = link.len + network.len;
  const minHeader = 4;
  if (msg.length < offset + minHeader || (msg[offset] & enums.PDU_TYPE_MASK) !== PduType.CONFIRMED_REQUEST) return undefined;
  const header = apdu.decodeConfirmedServiceRequest(msg, offset);
  if (msg.length < offset + header.len) return undefined;
  return { ...header, dataOffset: offset + header.len, source: network.source };
}

function decodes(service, msg, offset) {
  const decoder = {
    [enums.ConfirmedServiceChoice.READ_PROPERTY]: services.ReadProperty,
    [enums.ConfirmedServiceChoice.READ_PROPERTY_MULTIPLE]: services.ReadPropertyMultiple,
  }[service];
  try {
    return decoder !== undefined && decoder.decode(msg, offset, msg.length - offset) !== undefined;
  } catch (_) {
    return false; // read past the end of a truncated request
  }
}

module.exports = {
  MAX_APDU,
  DATAGRAM_SIZE,
  maxApduOf,
  rejectDatagram,
  abortDatagram,
  iAmDatagram,
  readPropertyAckLength,
  readPropertyMultipleAckLength,
  confirmedRequest,
  decodes,
};
