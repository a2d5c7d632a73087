import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  PROBE_LIMIT_MS,
  orderedPorts,
  portKind,
  portOptionText,
  preferredPort,
  probeDelay,
  stickReady,
} from '../../ui/port-list.js';

const port = (name, label = name) => ({ port_name: name, label });

test('ports are told apart by their device names', () => {
  const cases = [
    ['/dev/ttyACM0', 'usb'],
    ['/dev/ttyUSB12', 'usb'],
    ['/dev/ttyS0', 'uart'],
    ['/dev/ttyAMA0', 'uart'],
    ['/dev/ttymxc1', 'uart'],
    ['/dev/pts/7', 'other'],
    ['/tmp/stick', 'other'],
    ['/dev/ttyACM0x', 'other'],
    ['/dev/rfcomm0', 'other'],
  ];
  for (const [name, kind] of cases) assert.equal(portKind(name), kind, name);
});

test('USB serial ports come first, the rest keeps the core order', () => {
  const listed = [port('/tmp/named'), port('/dev/ttyS0'), port('/dev/ttyUSB0'), port('/dev/ttyS1'), port('/dev/ttyACM1'),
    port('/dev/ttyACM0')];
  assert.deepEqual(orderedPorts(listed).map((p) => p.port_name),
    ['/dev/ttyACM1', '/dev/ttyACM0', '/dev/ttyUSB0', '/tmp/named', '/dev/ttyS0', '/dev/ttyS1']);
  assert.deepEqual(listed[0].port_name, '/tmp/named', 'the core list itself stays as it was');
});

test('a UART says so in its option, others show the core label', () => {
  const t = (key, params) => `${key}:${params.label}`;
  assert.equal(portOptionText(port('/dev/ttyS0'), t), 'portUartLabel:/dev/ttyS0');
  assert.equal(portOptionText(port('/dev/ttyACM0', '/dev/ttyACM0 (Stick)'), t), '/dev/ttyACM0 (Stick)');
});

test('the preselected port', () => {
  const cases = [
    { ports: ['/dev/ttyS0'], remembered: '', want: '', why: 'a lone UART is not picked' },
    { ports: ['/dev/ttyS0', '/dev/ttyUSB0', '/dev/ttyACM3'], remembered: '', want: '/dev/ttyACM3' },
    { ports: ['/dev/ttyS0', '/tmp/named'], remembered: '', want: '/tmp/named' },
    { ports: ['/dev/ttyS0', '/dev/ttyACM0'], remembered: '/dev/ttyS0', want: '/dev/ttyS0', why: 'the user chose it' },
    { ports: ['/dev/ttyACM0'], remembered: '/dev/ttyACM1', want: '/dev/ttyACM0' },
    { ports: [], remembered: '/dev/ttyACM0', want: '' },
  ];
  for (const c of cases) {
    assert.equal(preferredPort(c.ports.map((name) => port(name)), c.remembered), c.want, c.why ?? c.ports.join());
  }
});

test('a new port is asked at once, soon again, then every few seconds, for a bounded time', () => {
  const delays = [];
  let elapsed = 0;
  for (let attempt = 0; ; attempt += 1) {
    const delay = probeDelay(attempt, elapsed);
    if (delay === null) break;
    delays.push(delay);
    elapsed += delay;
  }
  assert.deepEqual(delays.slice(0, 5), [0, 500, 1000, 2000, 3000]);
  assert.ok(elapsed <= PROBE_LIMIT_MS && elapsed > PROBE_LIMIT_MS - 3000, `gave up after ${elapsed} ms`);
  assert.ok(delays.length < 20);
});

test('only READY counts as ready', () => {
  for (const [status, ready] of [['READY', true], ['READY\r', true], ['NEW', false], ['', false], [null, false],
    ['ready', false]]) {
    assert.equal(stickReady(status), ready, String(status));
  }
});
