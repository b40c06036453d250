'use strict';
// The device's BACnet/IP link and network layer, between the socket and
// @bacnet-js/client:
//   - BVLC functions only a BBMD executes are answered with the BVLC-Result
//     NAK for each; other functions but the three that carry an NPDU are
//     dropped;
//   - a Forwarded-NPDU is taken as coming from its originating B/IP address,
//     so that the reply is an Original-Unicast-NPDU to that address;
//   - an NPDU is taken only when it is addressed to this device: without a
//     destination (or to the global broadcast) on the local network, or,
//     behind the virtual router (--dnet/--dadr), with that DNET and DADR (or a
//     broadcast on that network, or the global broadcast). A broadcast is
//     taken for unconfirmed requests only. Behind the virtual router, what
//     the router answers (router.js) goes back to the originating address;
//     everything else is dropped;
//   - what is taken reaches the library as an Original-Unicast-NPDU from the
//     originating address, its source network kept and its destination gone;
//   - every datagram the device sends gets its network header here: hop
//     count 255 when it carries a destination network, and SNET/SADR of the
//     virtual router's network when there is one; the router's own
//     network-layer messages go as they are.

const enums = require('@bacnet-js/client');
const npdu = require('@bacnet-js/client/dist/lib/npdu');
const { routerAnswer } = require('./router');

const { BvlcResultPurpose: F, BvlcResultFormat: NAK, NpduControlBit, PduType } = enums;

const BVLL_TYPE = 0x81;
const HEADER = 4; // type, function, length
const FORWARDED_HEADER = 10; // and the originating B/IP address
const GLOBAL_BROADCAST = 0xffff;
const MAX_HOP_COUNT = 255;
// Version, control, two network addresses of up to 255 octets, hop count.
const MAX_NPCI = 2 + 2 * (3 + 255) + 1;
// The control bits kept from a request or a reply: expecting-reply, priority.
const CONTROL_KEPT = NpduControlBit.EXPECTING_REPLY | 0x03;

const NAK_OF = new Map([
  [F.WRITE_BROADCAST_DISTRIBUTION_TABLE, NAK.WRITE_BROADCAST_DISTRIBUTION_TABLE_NAK],
  [F.READ_BROADCAST_DISTRIBUTION_TABLE, NAK.READ_BROADCAST_DISTRIBUTION_TABLE_NAK],
  [F.REGISTER_FOREIGN_DEVICE, NAK.REGISTER_FOREIGN_DEVICE_NAK],
  [F.READ_FOREIGN_DEVICE_TABLE, NAK.READ_FOREIGN_DEVICE_TABLE_NAK],
  [F.DELETE_FOREIGN_DEVICE_TABLE_ENTRY, NAK.DELETE_FOREIGN_DEVICE_TABLE_ENTRY_NAK],
  [F.DISTRIBUTE_BROADCAST_TO_NETWORK, NAK.DISTRIBUTE_BROADCAST_TO_NETWORK_NAK],
]);

function bvlcResult(code) {
  const datagram = Buffer.from([BVLL_TYPE, F.BVLC_RESULT, 0, 6, 0, 0]);
  datagram.writeUInt16BE(code, 4);
  return datagram;
}

// The BVLC header of a datagram: function, where the NPDU starts and the
// originating address of a Forwarded-NPDU; undefined when malformed.
function link(msg) {
  if (msg.length < HEADER || msg[0] !== BVLL_TYPE || msg.readUInt16BE(2) !== msg.length) return undefined;
  const func = msg[1];
  if (func !== F.FORWARDED_NPDU) return { func, npduOffset: HEADER };
  if (msg.length < FORWARDED_HEADER || msg.readUInt16BE(8) === 0) return undefined;
  return { func, npduOffset: FORWARDED_HEADER, origin: `${[...msg.subarray(4, 8)].join('.')}:${msg.readUInt16BE(8)}` };
}

// Octets of a network address in the header: network, length, address.
const addressLength = (target) => (target === undefined ? 0 : 3 + (target.adr?.length ?? 0));

// The NPDU header at `offset` with the offset of what follows it (the APDU,
// or the network-layer message); undefined when it is malformed or runs
// past the datagram (the library's decoder reads on, and takes two octets
// of network number after any Who-Is-Router-To-Network).
function network(msg, offset) {
  if (msg.length < offset + 2) return undefined;
  const header = npdu.decode(msg, offset);
  if (!header) return undefined;
  const hopCount = header.destination === undefined ? 0 : 1;
  const payloadOffset = offset + 2 + addressLength(header.destination) + addressLength(header.source) + hopCount;
  if (payloadOffset > msg.length) return undefined;
  // A source is a single station on a network: never a broadcast address.
  if (header.source && (header.source.net === GLOBAL_BROADCAST || !header.source.adr)) return undefined;
  return { ...header, payloadOffset };
}

const sameOctets = (a, b) => a.length === b.length && a.every((o, i) => o === b[i]);

// 'unicast', 'broadcast' or undefined (another station or network) for the
// destination of an NPDU, for a device on the local network (route
// undefined) or behind the virtual router on route.net at route.adr.
function addressing(destination, route) {
  if (destination?.net === GLOBAL_BROADCAST) return 'broadcast';
  if (!route) return destination === undefined ? 'unicast' : undefined;
  if (destination?.net !== route.net) return undefined;
  if (destination.adr === undefined) return 'broadcast';
  return sameOctets(destination.adr, route.adr) ? 'unicast' : undefined;
}

// The datagram of BVLC function `func`: an NPDU with `control`, a
// destination and a source (each optional), then the network-layer message
// type `messageType` when control says so, then `data`.
function encode(func, control, destination, source, data, messageType) {
  const buffer = { buffer: Buffer.alloc(HEADER + MAX_NPCI + 1 + data.length), offset: HEADER };
  npdu.encode(buffer, control, destination, source, MAX_HOP_COUNT, messageType);
  Buffer.from(data).copy(buffer.buffer, buffer.offset);
  const length = buffer.offset + data.length;
  buffer.buffer.writeUInt8(BVLL_TYPE, 0);
  buffer.buffer.writeUInt8(func, 1);
  buffer.buffer.writeUInt16BE(length, 2);
  return buffer.buffer.subarray(0, length);
}

// `route`: { net, adr } of the virtual router's network and this device's
// address on it, or undefined for a device on the local network.
function makeNetwork(route) {
  // The virtual router's answer to an NPDU, addressed to its source, or
  // undefined.
  function routerReply(header, payload) {
    const answer = route && routerAnswer(route.net, header, payload);
    if (!answer) return undefined;
    return encode(F.ORIGINAL_UNICAST_NPDU, NpduControlBit.NETWORK_LAYER_MESSAGE, header.source, undefined, answer.data, answer.type);
  }

  // What to do with a datagram from `sender` ("ip:port"): { reply, to } to
  // send back to `to`, { msg, sender } to hand on, or undefined to drop.
  function incoming(msg, sender) {
    const bvll = link(msg);
    if (!bvll) return undefined;
    if (NAK_OF.has(bvll.func)) return { reply: bvlcResult(NAK_OF.get(bvll.func)), to: sender };
    if (![F.ORIGINAL_UNICAST_NPDU, F.ORIGINAL_BROADCAST_NPDU, F.FORWARDED_NPDU].includes(bvll.func)) return undefined;
    const header = network(msg, bvll.npduOffset);
    if (!header) return undefined;
    const origin = bvll.origin ?? sender;
    const payload = msg.subarray(header.payloadOffset);
    const reply = routerReply(header, payload);
    if (reply) return { reply, to: origin };
    if (header.funct & NpduControlBit.NETWORK_LAYER_MESSAGE) return undefined;
    const reach = addressing(header.destination, route);
    const confirmed = payload.length > 0 && (payload[0] & enums.PDU_TYPE_MASK) === PduType.CONFIRMED_REQUEST;
    if (reach === undefined || (reach === 'broadcast' && confirmed)) return undefined;
    return { msg: encode(F.ORIGINAL_UNICAST_NPDU, header.funct & CONTROL_KEPT, undefined, header.source, payload), sender: origin };
  }

  // The datagram the device sends, with its network header set; a BVLC-Result,
  // anything else without an NPDU and the router's network-layer messages go
  // as they are.
  function outgoing(datagram) {
    const bvll = link(datagram);
    if (!bvll || ![F.ORIGINAL_UNICAST_NPDU, F.ORIGINAL_BROADCAST_NPDU].includes(bvll.func)) return datagram;
    const header = network(datagram, bvll.npduOffset);
    if (!header || header.funct & NpduControlBit.NETWORK_LAYER_MESSAGE) return datagram;
    return encode(bvll.func, header.funct & CONTROL_KEPT, header.destination, route, datagram.subarray(header.payloadOffset));
  }

  return { incoming, outgoing };
}

module.exports = { makeNetwork };
