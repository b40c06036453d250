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
//     taken for unconfirmed requests only. Everything else is dropped;
//   - what is taken reaches the library as an Original-Unicast-NPDU from the
//     originating address, its source network kept and its destination gone;
//   - every datagram the device sends gets its network header here: hop
//     count 255 when it carries a destination network, and SNET/SADR of the
//     virtual router's network when there is one.

const enums = require('@bacnet-js/client');
const npdu = require('@bacnet-js/client/dist/lib/npdu');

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

const addressComplete = (target) => target === undefined || target.adr === undefined || target.adr.every((o) => o !== undefined);

// The NPDU header at `offset` with the APDU's offset; undefined when it is
// malformed or runs past the datagram (the library's decoder reads on).
function network(msg, offset) {
  if (msg.length < offset + 2) return undefined;
  const header = npdu.decode(msg, offset);
  if (!header || offset + header.len > msg.length) return undefined;
  if (!addressComplete(header.destination) || !addressComplete(header.source)) return undefined;
  // A source is a single station on a network: never a broadcast address.
  if (header.source && (header.source.net === GLOBAL_BROADCAST || !header.source.adr)) return undefined;
  return { ...header, apduOffset: offset + header.len };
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

// The datagram of BVLC function `func` carrying `apdu` in an NPDU with
// `control`'s kept bits, a destination and a source (each optional).
function encode(func, control, destination, source, apdu) {
  const buffer = { buffer: Buffer.alloc(HEADER + MAX_NPCI + apdu.length), offset: HEADER };
  npdu.encode(buffer, control & CONTROL_KEPT, destination, source, MAX_HOP_COUNT);
  apdu.copy(buffer.buffer, buffer.offset);
  const length = buffer.offset + apdu.length;
  buffer.buffer.writeUInt8(BVLL_TYPE, 0);
  buffer.buffer.writeUInt8(func, 1);
  buffer.buffer.writeUInt16BE(length, 2);
  return buffer.buffer.subarray(0, length);
}

// `route`: { net, adr } of the virtual router's network and this device's
// address on it, or undefined for a device on the local network.
function makeNetwork(route) {
  // What to do with a datagram from `sender` ("ip:port"): { reply } to send
  // back to the sender, { msg, sender } to hand on, or undefined to drop.
  function incoming(msg, sender) {
    const bvll = link(msg);
    if (!bvll) return undefined;
    if (NAK_OF.has(bvll.func)) return { reply: bvlcResult(NAK_OF.get(bvll.func)) };
    if (![F.ORIGINAL_UNICAST_NPDU, F.ORIGINAL_BROADCAST_NPDU, F.FORWARDED_NPDU].includes(bvll.func)) return undefined;
    const header = network(msg, bvll.npduOffset);
    if (!header || header.funct & NpduControlBit.NETWORK_LAYER_MESSAGE) return undefined;
    const apdu = msg.subarray(header.apduOffset);
    const reach = addressing(header.destination, route);
    const confirmed = apdu.length > 0 && (apdu[0] & enums.PDU_TYPE_MASK) === PduType.CONFIRMED_REQUEST;
    if (reach === undefined || (reach === 'broadcast' && confirmed)) return undefined;
    return { msg: encode(F.ORIGINAL_UNICAST_NPDU, header.funct, undefined, header.source, apdu), sender: bvll.origin ?? sender };
  }

  // The datagram the device sends, with its network header set; a BVLC-Result
  // and anything else without an NPDU goes as it is.
  function outgoing(datagram) {
    const bvll = link(datagram);
    if (!bvll || ![F.ORIGINAL_UNICAST_NPDU, F.ORIGINAL_BROADCAST_NPDU].includes(bvll.func)) return datagram;
    const header = network(datagram, bvll.npduOffset);
    if (!header) return datagram;
    return encode(bvll.func, header.funct, header.destination, route, datagram.subarray(header.apduOffset));
  }

  return { incoming, outgoing };
}

module.exports = { makeNetwork };
