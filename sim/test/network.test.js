'use strict';
// The device's answers on the BVLC and network layers, as datagrams: BBMD
// functions NAKed, a Forwarded-NPDU answered to its originating address,
// hop count 255 towards a remote network, requests for another network
// dropped, and the device behind its virtual router (--dnet 5 --dadr 0c),
// which answers Who-Is-Router-To-Network and rejects other networks.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { startSim, exchangeWithOrigin } = require('../test-harness');

const hex = (text) => [...Buffer.from(text.replace(/\s+/g, ''), 'hex')];
const bvll = (func, bytes) => [0x81, func, 0x00, 4 + bytes.length, ...bytes];
const unicast = (npduAndApdu) => bvll(0x0a, hex(npduAndApdu));
const broadcast = (npduAndApdu) => bvll(0x0b, hex(npduAndApdu));
const forwarded = (npduAndApdu) => (origin) => bvll(0x04, [...origin, ...hex(npduAndApdu)]);
const nak = (code) => hex(`81 00 00 06 ${code}`);

// ReadProperty (device, 1001) object-identifier and its Complex-ACK.
const READ = '00 05 07 0c 0c 02 00 03 e9 19 4b';
const ACK = '30 07 0c 0c 02 00 03 e9 19 4b 3e c4 02 00 03 e9 3f';
// ReadProperty (analog-input, 1) present-value: Error object/unknown-object.
const READ_MISSING = '00 05 08 0c 0c 00 00 00 01 19 55';
const UNKNOWN_OBJECT = '50 08 0c 91 01 91 1f';
// WriteProperty: Reject unrecognized-service.
const WRITE = '00 05 09 0f';
const REJECTED = '60 09 09';
const WHO_IS = '10 08';
const I_AM = '10 00 c4 02 00 03 e9 22 05 c4 91 03 22 03 e7';

// NPDU headers: version 1, control, DNET/DLEN/DADR, SNET/SLEN/SADR, hop count.
const LOCAL = '01 00';
const LOCAL_REPLY_EXPECTED = '01 04';
const FROM_NET_7 = '01 0c 00 07 01 21'; // SNET 7, SADR 21, expecting a reply
const TO_NET_7 = '01 20 00 07 01 21 ff'; // DNET 7, DADR 21, hop count 255
const GLOBAL_BROADCAST = '01 20 ff ff 00 ff';
const TO_ROUTED = '01 24 00 05 01 0c ff'; // DNET 5, DADR 0c, expecting a reply
const FROM_ROUTED = '01 08 00 05 01 0c'; // SNET 5, SADR 0c

// Network-layer messages: Who-Is-Router-To-Network (for any network, for 5),
// I-Am-Router-To-Network 5, Reject-Message-To-Network 77 (reason 1, not
// directly connected), each as the router sends it to a local asker and to
// network 7.
const WHO_IS_ROUTER = '01 80 00';
const WHO_IS_ROUTER_5 = '01 80 00 00 05';
const I_AM_ROUTER = '01 80 01 00 05';
const I_AM_ROUTER_TO_NET_7 = '01 a0 00 07 01 21 ff 01 00 05';
const REJECT_77 = '01 80 03 01 00 4d';
const REJECT_77_TO_NET_7 = '01 a0 00 07 01 21 ff 03 01 00 4d';

// [name, request (bytes, or a function of the origin address's bytes),
//  the reply expected at the sender, the reply expected at the origin].
const LOCAL_DEVICE = [
  ['a local ReadProperty: a local reply', unicast(`${LOCAL_REPLY_EXPECTED} ${READ}`), unicast(`${LOCAL} ${ACK}`)],
  ['a ReadProperty from network 7: DNET 7, DADR 21, hop count 255', unicast(`${FROM_NET_7} ${READ}`), unicast(`${TO_NET_7} ${ACK}`)],
  ['an Error to network 7 with hop count 255', unicast(`${FROM_NET_7} ${READ_MISSING}`), unicast(`${TO_NET_7} ${UNKNOWN_OBJECT}`)],
  ['a Reject to network 7 with hop count 255', unicast(`${FROM_NET_7} ${WRITE}`), unicast(`${TO_NET_7} ${REJECTED}`)],
  ['a Who-Is from network 7: an I-Am to it', unicast(`01 08 00 07 01 21 ${WHO_IS}`), unicast(`${TO_NET_7} ${I_AM}`)],
  ['a Forwarded-NPDU: an Original-Unicast to its origin', forwarded(`${LOCAL_REPLY_EXPECTED} ${READ}`), undefined, unicast(`${LOCAL} ${ACK}`)],
  ['a broadcast Who-Is: an I-Am to the asker', broadcast(`${LOCAL} ${WHO_IS}`), unicast(`${LOCAL} ${I_AM}`)],
  ['a global-broadcast Who-Is: an I-Am to the asker', broadcast(`${GLOBAL_BROADCAST} ${WHO_IS}`), unicast(`${LOCAL} ${I_AM}`)],
  ['a ReadProperty for network 9: dropped', unicast(`01 24 00 09 01 05 ff ${READ}`)],
  ['a Who-Is for network 9: dropped', unicast(`01 20 00 09 00 ff ${WHO_IS}`)],
  ['a ReadProperty to the global broadcast: dropped', unicast(`01 24 ff ff 00 ff ${READ}`)],
  ['a source of no address (SLEN 0): dropped', unicast(`01 0c 00 07 00 ${READ}`)],
  ['a network-layer message (Who-Is-Router-To-Network): dropped', unicast('01 80 00')],
  ['an NPDU cut inside its destination: dropped', unicast('01 24 00 05')],
  ['a BVLC length other than the datagram length: dropped', hex(`81 0a 00 20 ${LOCAL_REPLY_EXPECTED} ${READ}`)],
  ['a BVLC type other than 0x81: dropped', hex(`82 0a 00 0f ${LOCAL_REPLY_EXPECTED} ${READ}`)],
  ['Write-Broadcast-Distribution-Table: NAK 0x0010', hex('81 01 00 0e 7f 00 00 01 ba c0 ff ff ff ff'), nak('00 10')],
  ['Read-Broadcast-Distribution-Table: NAK 0x0020', hex('81 02 00 04'), nak('00 20')],
  ['Register-Foreign-Device: NAK 0x0030', hex('81 05 00 06 00 3c'), nak('00 30')],
  ['Read-Foreign-Device-Table: NAK 0x0040', hex('81 06 00 04'), nak('00 40')],
  ['Delete-Foreign-Device-Table-Entry: NAK 0x0050', hex('81 08 00 0a 7f 00 00 01 ba c0'), nak('00 50')],
  ['Distribute-Broadcast-To-Network: NAK 0x0060, the Who-Is not executed', bvll(0x09, hex(`${LOCAL} ${WHO_IS}`)), nak('00 60')],
  ['a BVLC-Result: dropped', hex('81 00 00 06 00 30')],
  ['a Read-Broadcast-Distribution-Table-Ack: dropped', hex('81 03 00 04')],
  ['a Read-Foreign-Device-Table-Ack: dropped', hex('81 07 00 04')],
  ['a Secure-BVLL: dropped', hex('81 0c 00 05 00')],
];

const ROUTED_DEVICE = [
  ['a ReadProperty for 5/0c: a reply from SNET 5, SADR 0c', unicast(`${TO_ROUTED} ${READ}`), unicast(`${FROM_ROUTED} ${ACK}`)],
  [
    'a ReadProperty for 5/0c from network 7: DNET 7, SNET 5, hop count 255',
    unicast(`01 2c 00 05 01 0c 00 07 01 21 ff ${READ}`),
    unicast(`01 28 00 07 01 21 00 05 01 0c ff ${ACK}`),
  ],
  ['a Reject from SNET 5, SADR 0c', unicast(`${TO_ROUTED} ${WRITE}`), unicast(`${FROM_ROUTED} ${REJECTED}`)],
  ['a Forwarded-NPDU for 5/0c: an Original-Unicast to its origin', forwarded(`${TO_ROUTED} ${READ}`), undefined, unicast(`${FROM_ROUTED} ${ACK}`)],
  ['a Who-Is to network 5: an I-Am from SNET 5', unicast(`01 20 00 05 00 ff ${WHO_IS}`), unicast(`${FROM_ROUTED} ${I_AM}`)],
  ['a global-broadcast Who-Is: an I-Am from SNET 5', broadcast(`${GLOBAL_BROADCAST} ${WHO_IS}`), unicast(`${FROM_ROUTED} ${I_AM}`)],
  ['a local Who-Is: dropped (a router does not pass it on)', broadcast(`${LOCAL} ${WHO_IS}`)],
  ['a local ReadProperty (the router itself): dropped', unicast(`${LOCAL_REPLY_EXPECTED} ${READ}`)],
  ['a ReadProperty for 5/0d: dropped', unicast(`01 24 00 05 01 0d ff ${READ}`)],
  ['a ReadProperty for 6/0c: Reject-Message-To-Network 6', unicast(`01 24 00 06 01 0c ff ${READ}`), unicast('01 80 03 01 00 06')],
  ['a ReadProperty to the broadcast on network 5: dropped', unicast(`01 24 00 05 00 ff ${READ}`)],
  ['Read-Foreign-Device-Table: NAK 0x0040', hex('81 06 00 04'), nak('00 40')],
  ['Who-Is-Router-To-Network: I-Am-Router-To-Network 5', unicast(WHO_IS_ROUTER), unicast(I_AM_ROUTER)],
  ['Who-Is-Router-To-Network 5: I-Am-Router-To-Network 5', unicast(WHO_IS_ROUTER_5), unicast(I_AM_ROUTER)],
  ['a broadcast Who-Is-Router-To-Network: the I-Am-Router to the asker', broadcast(WHO_IS_ROUTER), unicast(I_AM_ROUTER)],
  ['a Forwarded Who-Is-Router-To-Network: the I-Am-Router to its origin', forwarded(WHO_IS_ROUTER), undefined, unicast(I_AM_ROUTER)],
  ['Who-Is-Router-To-Network from network 7: the I-Am-Router to it', unicast('01 88 00 07 01 21 00'), unicast(I_AM_ROUTER_TO_NET_7)],
  ['Who-Is-Router-To-Network 77: no answer', unicast('01 80 00 00 4d')],
  ['Who-Is-Router-To-Network cut inside its network: dropped', unicast('01 80 00 00')],
  ['Who-Is-Router-To-Network for 5/0c: dropped (the device is no router)', unicast('01 a0 00 05 01 0c ff 00')],
  ['an I-Am-Router-To-Network: dropped', unicast('01 80 01 00 4d')],
  ['a ReadProperty for network 77: Reject-Message-To-Network 77', unicast(`01 24 00 4d 01 05 ff ${READ}`), unicast(REJECT_77)],
  ['a Who-Is to the broadcast on network 77: Reject-Message-To-Network 77', broadcast(`01 20 00 4d 00 ff ${WHO_IS}`), unicast(REJECT_77)],
  [
    'a ReadProperty for network 77 from network 7: the Reject to DNET 7',
    unicast(`01 2c 00 4d 01 05 00 07 01 21 ff ${READ}`),
    unicast(REJECT_77_TO_NET_7),
  ],
  ['a Forwarded ReadProperty for network 77: the Reject to its origin', forwarded(`01 24 00 4d 01 05 ff ${READ}`), undefined, unicast(REJECT_77)],
];

function answers(name, args, cases) {
  describe(name, { concurrency: 8 }, () => {
    let sim;
    before(async () => {
      sim = await startSim(args);
    });
    for (const [what, request, atSender, atOrigin] of cases) {
      it(what, async () => {
        const build = typeof request === 'function' ? request : () => request;
        const got = await exchangeWithOrigin(sim.address, build);
        assert.deepEqual(got, { sender: atSender ? [atSender] : [], origin: atOrigin ? [atOrigin] : [] });
      });
    }
  });
}

answers('A device on the local network answers', [], LOCAL_DEVICE);
answers('A device behind its virtual router (--dnet 5 --dadr 0c) answers', ['--dnet', '5', '--dadr', '0c'], ROUTED_DEVICE);
