'use strict';
// What the device does with requests it does not execute, and its I-Am,
// byte for byte over raw datagrams.

const { describe, it, before } = require('node:test');
const assert = require('node:assert/strict');
const { startSim, exchange } = require('../test-harness');

// BVLC Original-Unicast-NPDU with its length, then the NPDU and APDU.
const datagram = (npduAndApdu) => [0x81, 0x0a, 0x00, 4 + npduAndApdu.length, ...npduAndApdu];
// NPDU expecting a reply; confirmed request, max APDU 1476, no segments.
const confirmed = (invokeId, service, data = []) => datagram([0x01, 0x04, 0x00, 0x05, invokeId, service, ...data]);
const reject = (invokeId, reason) => datagram([0x01, 0x00, 0x60, invokeId, reason]);
const abort = (invokeId, reason) => datagram([0x01, 0x00, 0x71, invokeId, reason]);

const AI_22220 = [0x0c, 0x00, 0x00, 0x56, 0xcc]; // context 0: analog-input 22220
const PRESENT_VALUE = [0x19, 0x55]; // context 1: property 85
const UNRECOGNIZED_SERVICE = 9;
const INVALID_TAG = 4;
const SEGMENTATION_NOT_SUPPORTED = 4;

describe('Requests the device does not execute', () => {
  let sim;
  before(async () => {
    sim = await startSim();
  });
  const send = (bytes, limitMs) => exchange(sim.address, bytes, limitMs).then((reply) => reply && [...reply]);

  const services = [
    ['WriteProperty', 15, [...AI_22220, ...PRESENT_VALUE, 0x3e, 0x44, 0x41, 0xa0, 0x00, 0x00, 0x3f]],
    ['WritePropertyMultiple', 16, []],
    ['SubscribeCOV', 5, [0x09, 0x01, ...AI_22220]],
    ['SubscribeCOVProperty', 28, []],
    ['ReadRange', 26, [...AI_22220, ...PRESENT_VALUE]],
    ['AtomicReadFile', 6, []],
    ['CreateObject', 10, []],
    ['DeleteObject', 11, []],
    ['DeviceCommunicationControl', 17, [0x19, 0x01]],
    ['ReinitializeDevice', 20, [0x09, 0x00]],
    ['ConfirmedPrivateTransfer', 18, []],
    ['AcknowledgeAlarm', 0, []],
    ['GetEventInformation', 29, []],
    ['a service number no revision defines', 99, [0x00]],
  ];
  services.forEach(([name, service, data], i) => {
    it(`rejects ${name} with reason unrecognized-service`, async () => {
      const invokeId = 10 + i;
      assert.deepEqual(await send(confirmed(invokeId, service, data)), reject(invokeId, UNRECOGNIZED_SERVICE));
    });
  });

  const malformed = [
    ['a ReadProperty without its object', [...PRESENT_VALUE]],
    ['a truncated ReadProperty', [0x0c, 0x00, 0x00]],
    ['a ReadPropertyMultiple without its property list', [...AI_22220]],
  ];
  malformed.forEach(([name, data], i) => {
    it(`rejects ${name} with reason invalid-tag`, async () => {
      const invokeId = 40 + i;
      const service = name.includes('Multiple') ? 14 : 12;
      assert.deepEqual(await send(confirmed(invokeId, service, data)), reject(invokeId, INVALID_TAG));
    });
  });

  it('aborts a segmented request with reason segmentation-not-supported', async () => {
    const segment = datagram([0x01, 0x04, 0x08 | 0x04, 0x05, 50, 0, 1, 12, ...AI_22220, ...PRESENT_VALUE]);
    assert.deepEqual(await send(segment), abort(50, SEGMENTATION_NOT_SUPPORTED));
  });

  it('still answers a well-formed ReadProperty with a Complex-ACK', async () => {
    const reply = await send(confirmed(60, 12, [...AI_22220, ...PRESENT_VALUE]));
    assert.deepEqual(reply.slice(0, 9), [0x81, 0x0a, 0x00, reply.length, 0x01, 0x00, 0x30, 60, 12]);
  });

  it('does not answer an unconfirmed request it does not execute', async () => {
    const timeSync = datagram([0x01, 0x00, 0x10, 0x06, 0xa4, 0x7e, 0x01, 0x01, 0x01, 0xb4, 0x00, 0x00, 0x00, 0x00]);
    assert.equal(await send(timeSync, 300), undefined);
  });

  it('answers Who-Is with an I-Am of device 1001, max APDU 1476, no segmentation, vendor 999', async () => {
    const iAm = datagram([0x01, 0x00, 0x10, 0x00, 0xc4, 0x02, 0x00, 0x03, 0xe9, 0x22, 0x05, 0xc4, 0x91, 0x03, 0x22, 0x03, 0xe7]);
    assert.deepEqual(await send(datagram([0x01, 0x00, 0x10, 0x08])), iAm);
  });
});
