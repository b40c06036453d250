'use strict';
// --iam-broadcast: a Who-Is is answered by an I-Am broadcast to the bound
// interface's broadcast address (127.255.255.255 on loopback) and the port
// given, never to the asker; and the broadcast address of an interface.

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const dgram = require('node:dgram');
const { startSim, exchangeWithOrigin } = require('../test-harness');
const { broadcastAddressOf } = require('../broadcast');

const hex = (text) => [...Buffer.from(text.replace(/\s+/g, ''), 'hex')];
const bvll = (func, npduAndApdu) => [0x81, func, 0x00, 4 + hex(npduAndApdu).length, ...hex(npduAndApdu)];
const I_AM = '10 00 c4 02 00 03 e9 22 05 c4 91 03 22 03 e7';

// A socket on the loopback broadcast address: it sees broadcasts only.
function broadcastListener() {
  const socket = dgram.createSocket('udp4');
  const received = [];
  socket.on('message', (msg, rinfo) => received.push({ bytes: [...msg], from: `${rinfo.address}:${rinfo.port}` }));
  return new Promise((resolve) => socket.bind(0, '127.255.255.255', () => resolve({ socket, received, port: socket.address().port })));
}

async function waitFor(condition, limitMs = 2000) {
  const started = performance.now();
  while (!condition() && performance.now() - started < limitMs) await new Promise((resolve) => setTimeout(resolve, 5));
}

describe('An I-Am sent only as a broadcast', () => {
  const cases = [
    ['a local Who-Is: a local broadcast', [], bvll(0x0b, '01 00 10 08'), bvll(0x0b, `01 00 ${I_AM}`)],
    [
      'a Who-Is from network 7 to the routed device: a broadcast on network 7 from SNET 5',
      ['--dnet', '5', '--dadr', '0c'],
      bvll(0x0a, '01 28 00 05 01 0c 00 07 01 21 ff 10 08'),
      bvll(0x0b, `01 28 00 07 00 00 05 01 0c ff ${I_AM}`),
    ],
  ];
  for (const [name, args, whoIs, iAm] of cases) {
    it(`${name}, nothing to the asker`, async () => {
      const listener = await broadcastListener();
      let sim;
      try {
        sim = await startSim(['--iam-broadcast', '--broadcast-port', String(listener.port), ...args]);
        const got = await exchangeWithOrigin(sim.address, () => whoIs, 300);
        await waitFor(() => listener.received.length > 0);
        assert.deepEqual(got, { sender: [], origin: [] });
        assert.deepEqual(listener.received, [{ bytes: iAm, from: sim.address }]);
      } finally {
        // Closed also when the simulator did not start: an open socket
        // would keep the test file from ending.
        listener.socket.close();
        await sim?.stop();
      }
    });
  }

  it('still answers a ReadProperty to the asker', async () => {
    const sim = await startSim(['--iam-broadcast']);
    const got = await exchangeWithOrigin(sim.address, () => bvll(0x0a, '01 04 00 05 07 0c 0c 02 00 03 e9 19 4b'));
    assert.deepEqual(got.sender, [bvll(0x0a, '01 00 30 07 0c 0c 02 00 03 e9 19 4b 3e c4 02 00 03 e9 3f')]);
    await sim.stop();
  });
});

describe('The broadcast address of a bound address', () => {
  const interfaces = {
    lo: [
      { family: 'IPv4', address: '127.0.0.1', netmask: '255.0.0.0' },
      { family: 'IPv6', address: '::1', netmask: 'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff' },
    ],
    eth0: [{ family: 'IPv4', address: '192.168.10.7', netmask: '255.255.255.0' }],
    eth1: [{ family: 'IPv4', address: '10.1.2.3', netmask: '255.255.240.0' }],
  };
  const cases = [
    ['127.0.0.1', '127.255.255.255'],
    ['127.0.0.2', '127.255.255.255'],
    ['192.168.10.7', '192.168.10.255'],
    ['10.1.2.3', '10.1.15.255'],
    ['0.0.0.0', '255.255.255.255'],
    ['172.16.0.1', undefined],
  ];
  for (const [address, expected] of cases) {
    it(`${address}: ${expected ?? 'none'}`, () => assert.equal(broadcastAddressOf(address, interfaces), expected));
  }
});
