'use strict';
// The virtual router a device sits behind (--dnet/--dadr), on the network
// layer. It reaches one network, the device's, and answers:
//   - Who-Is-Router-To-Network, without a network number or with that one,
//     with I-Am-Router-To-Network listing it (one for another network goes
//     unanswered: the router knows no route to it);
//   - an NPDU for any other network (but the global broadcast) with
//     Reject-Message-To-Network, reason 1 (not directly connected), and the
//     network number asked for.
// Other network-layer messages are not its business here.

const { NetworkLayerMessageType: M, NpduControlBit } = require('@bacnet-js/client');

const GLOBAL_BROADCAST = 0xffff;
const NOT_DIRECTLY_CONNECTED = 1;

const networkNumber = (net) => [net >> 8, net & 0xff];

// Who-Is-Router-To-Network (`data` after its type: none or a network
// number) answered for network `net`, or undefined.
function whoIsRouterAnswer(net, data) {
  const asked = data.length === 2 ? data.readUInt16BE(0) : data.length === 0 ? net : undefined;
  if (asked !== net) return undefined;
  return { type: M.I_AM_ROUTER_TO_NETWORK, data: networkNumber(net) };
}

// The network-layer message { type, data } the router sends back to the
// source of an NPDU (`header` decoded, `payload` the APDU or the network
// message after the header), or undefined when it sends none.
function routerAnswer(net, header, payload) {
  const dnet = header.destination?.net;
  if (dnet !== undefined && dnet !== net && dnet !== GLOBAL_BROADCAST) {
    return { type: M.REJECT_MESSAGE_TO_NETWORK, data: [NOT_DIRECTLY_CONNECTED, ...networkNumber(dnet)] };
  }
  const local = dnet === undefined && header.funct & NpduControlBit.NETWORK_LAYER_MESSAGE;
  if (!local || payload.length === 0 || payload[0] !== M.WHO_IS_ROUTER_TO_NETWORK) return undefined;
  return whoIsRouterAnswer(net, payload.subarray(1));
}

module.exports = { routerAnswer };
