'use strict';
// Test support: the simulator as a child process on 127.0.0.1 port 0, a
// @bacnet-js/client client on an ephemeral loopback port, raw datagrams.
// Every child is killed by its pid when the test file ends.

const { spawn } = require('node:child_process');
const dgram = require('node:dgram');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after } = require('node:test');
const bacnet = require('@bacnet-js/client');
const { ExclusiveUdpTransport } = require('../transport');

const SIM = path.join(__dirname, '..', 'sim.js');
const READY_MS = 10000;
const children = new Set();
const clients = new Set();
const scratch = [];

after(() => {
  for (const child of children) child.kill('SIGKILL');
  for (const client of clients) client.close();
  for (const dir of scratch) fs.rmSync(dir, { recursive: true, force: true });
});

// Runs the simulator with `args` to its end: { code, signal, stdout, stderr }.
function runSim(args, limitMs = 20000) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [SIM, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    children.add(child);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the simulator ran longer than ${limitMs} ms: ${stderr}`));
    }, limitMs);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      children.delete(child);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

// A running simulator: address "127.0.0.1:PORT", its stdout lines so far,
// waitFor(predicate), exited (a promise of {code, signal}), stop().
class Sim {
  constructor(child) {
    this.child = child;
    this.lines = [];
    this.stderr = '';
    this._waiters = [];
    let partial = '';
    child.stdout.on('data', (d) => {
      const parts = (partial + d).split('\n');
      partial = parts.pop();
      for (const line of parts) this._add(line);
    });
    child.stderr.on('data', (d) => (this.stderr += d));
    this.exited = new Promise((resolve) =>
      child.on('close', (code, signal) => {
        children.delete(child);
        resolve({ code, signal });
      }),
    );
  }

  _add(line) {
    this.lines.push({ line, ms: performance.now() });
    this._waiters = this._waiters.filter((w) => !(w.predicate(line) && (w.resolve(line), true)));
  }

  // The first line that satisfies `predicate`, among those read from line
  // number `from` on (0: the first) and those still to come.
  waitFor(predicate, limitMs = 3000, from = 0) {
    const seen = this.lines.slice(from).find((l) => predicate(l.line));
    if (seen) return Promise.resolve(seen.line);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no such line within ${limitMs} ms; stdout:\n${this.text()}\nstderr:\n${this.stderr}`)), limitMs);
      this._waiters.push({
        predicate,
        resolve: (line) => {
          clearTimeout(timer);
          resolve(line);
        },
      });
    });
  }

  text() {
    return this.lines.map((l) => l.line).join('\n');
  }

  // Lines after the ready line.
  reports() {
    return this.lines.slice(1).map((l) => l.line);
  }

  async stop() {
    this.child.kill('SIGTERM');
    return this.exited;
  }
}

async function startSim(args = []) {
  const child = spawn(process.execPath, [SIM, '--address', '127.0.0.1', '--port', '0', '--time-limit', '30', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.add(child);
  const sim = new Sim(child);
  const ready = await Promise.race([
    sim.waitFor((line) => line.startsWith('ready '), READY_MS),
    sim.exited.then(({ code }) => {
      throw new Error(`the simulator exited with ${code}: ${sim.stderr}`);
    }),
  ]);
  sim.readyMs = sim.lines[0].ms;
  sim.address = ready.slice('ready '.length);
  sim.peer = { address: sim.address };
  return sim;
}

// A BACnet client on 127.0.0.1 and an ephemeral port.
async function startClient(apduTimeout = 2000) {
  const transport = new ExclusiveUdpTransport('127.0.0.1', 0);
  const listening = new Promise((resolve) => transport.once('listening', resolve));
  const client = new bacnet.default({ transport, apduTimeout });
  clients.add(client);
  await listening;
  return client;
}

// Sends `bytes` to `address` from an ephemeral loopback port; resolves with
// the first datagram back, or undefined after `limitMs`.
function exchange(address, bytes, limitMs = 500) {
  const [host, port] = address.split(':');
  const socket = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(undefined), limitMs);
    const finish = (reply) => {
      clearTimeout(timer);
      socket.close();
      resolve(reply);
    };
    socket.on('error', reject);
    socket.on('message', finish);
    socket.bind(0, '127.0.0.1', () => socket.send(Buffer.from(bytes), Number(port), host));
  });
}

// A loopback socket on an ephemeral port that keeps what it receives.
function collector() {
  const socket = dgram.createSocket('udp4');
  const received = [];
  socket.on('message', (msg) => received.push([...msg]));
  return new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.bind(0, '127.0.0.1', () => resolve({ socket, received, port: socket.address().port }));
  });
}

// Sends `build(origin)` to `address` from one loopback socket, where
// `origin` is the 6-octet B/IP address (as bytes) of a second one, and
// collects what comes back to either: { sender: [...], origin: [...] }, each
// datagram as bytes. Collects for `settleMs` after the first datagram, or
// `limitMs` when none comes, so that a second answer is seen too.
async function exchangeWithOrigin(address, build, limitMs = 400, settleMs = 100) {
  const [host, port] = address.split(':');
  const [sender, origin] = await Promise.all([collector(), collector()]);
  const originBytes = [127, 0, 0, 1, origin.port >> 8, origin.port & 0xff];
  const arrived = () => sender.received.length + origin.received.length > 0;
  const started = performance.now();
  sender.socket.send(Buffer.from(build(originBytes)), Number(port), host);
  while (!arrived() && performance.now() - started < limitMs) await sleep(5);
  if (arrived()) await sleep(settleMs); // a fixed wait: nothing more is to arrive
  sender.socket.close();
  origin.socket.close();
  return { sender: sender.received, origin: origin.received };
}

// A file with `content` in a fresh scratch directory; returns its path.
function writeScratch(name, content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sim-test-'));
  scratch.push(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  return file;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { runSim, startSim, startClient, exchange, exchangeWithOrigin, writeScratch, sleep, SIM };
