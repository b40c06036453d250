'use strict';
// The local broadcast address of the interface an IPv4 address is bound on:
// that interface's address with every host bit set (127.255.255.255 on
// loopback); 255.255.255.255 for 0.0.0.0 (every interface).

const os = require('os');

const toNumber = (address) => address.split('.').reduce((n, octet) => n * 256 + Number(octet), 0);
const toText = (n) => [24, 16, 8, 0].map((shift) => Math.floor(n / 2 ** shift) % 256).join('.');

// `interfaces`: as os.networkInterfaces() gives them. undefined when no
// IPv4 interface holds `address`.
function broadcastAddressOf(address, interfaces = os.networkInterfaces()) {
  if (address === '0.0.0.0') return '255.255.255.255';
  const ip = toNumber(address);
  for (const entry of Object.values(interfaces).flat()) {
    if (entry.family !== 'IPv4') continue;
    const mask = toNumber(entry.netmask);
    const network = toNumber(entry.address) - (toNumber(entry.address) % (2 ** 32 - mask));
    if (ip - (ip % (2 ** 32 - mask)) === network) return toText(network + (2 ** 32 - mask) - 1);
  }
  return undefined;
}

module.exports = { broadcastAddressOf };
