// What the port selector shows and which port it picks, and how long a
// newly plugged-in stick is asked whether it is ready. Pure: no DOM, no
// timers; the page's port code (page/plug-in.js, page/frame.js) uses it.

// The stick is a USB serial (CDC) port; a machine's own UART never is one,
// and opening it only ends in a time-out that blames the stick.
const USB_SERIAL = /(^|\/)tty(ACM|USB)\d+$/;
const MACHINE_UART = /(^|\/)tty(S|AMA|AML|SAC|mxc|O|PS)\d+$/;

export function portKind(name) {
  if (USB_SERIAL.test(name)) return 'usb';
  if (MACHINE_UART.test(name)) return 'uart';
  return 'other';
}

// USB serial ports first, ttyACM before ttyUSB; everything else after them
// in the order the core listed it (named ports and the demo stick first).
export function orderedPorts(ports) {
  const rank = (port) => {
    if (portKind(port.port_name) !== 'usb') return 2;
    return port.port_name.includes('ttyACM') ? 0 : 1;
  };
  return ports.map((port, at) => ({ port, at })).sort((a, b) => rank(a.port) - rank(b.port) || a.at - b.at)
    .map(({ port }) => port);
}

// The option's text: the core's label, and for a UART the catalogue's
// `portUartLabel` around it, so nobody takes it for the stick.
export function portOptionText(port, t) {
  return portKind(port.port_name) === 'uart' ? t('portUartLabel', { label: port.label }) : port.label;
}

// The port to select: the one selected before if it is still there, else
// the first that may be the stick; a UART is never picked on its own
// (empty: nothing selected).
export function preferredPort(ports, remembered) {
  const names = ports.map((port) => port.port_name);
  if (remembered && names.includes(remembered)) return remembered;
  return orderedPorts(ports).map((port) => port.port_name).find((name) => portKind(name) !== 'uart') ?? '';
}

// Asking a new port: at once, soon again (udev may still be setting its
// permissions), then every few seconds; after PROBE_LIMIT_MS the user is
// told what to do instead.
export const PROBE_DELAYS_MS = [0, 500, 1000, 2000];
export const PROBE_EVERY_MS = 3000;
export const PROBE_LIMIT_MS = 30000;

// The wait before attempt number `attempt` (0 first), or null once the
// probe has run `elapsed` ms and should give up.
export function probeDelay(attempt, elapsed) {
  const delay = attempt < PROBE_DELAYS_MS.length ? PROBE_DELAYS_MS[attempt] : PROBE_EVERY_MS;
  return elapsed + delay > PROBE_LIMIT_MS ? null : delay;
}

// The stick's answer to STATUS: only "READY" lets its accounts be read.
export function stickReady(status) {
  return typeof status === 'string' && status.trim() === 'READY';
}
