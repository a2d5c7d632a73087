// Placeholder main script: fills the port selector and tells the window
// that the page's modules have run.
import { setLanguage, t } from './i18n.js';
import './password-generator.js';
import './password-policy.js';

const status = document.getElementById('status-line');

function setStatus(text, isError = false) {
  status.textContent = text;
  status.classList.toggle('error', isError);
}

async function fillPorts() {
  const select = document.getElementById('port-select');
  try {
    const ports = await window.sorvik.invoke('list_serial_ports');
    select.replaceChildren(...ports.map((port) => new Option(port.label, port.port_name)));
    setStatus(t('statusPortsLoaded'));
  } catch (message) {
    setStatus(String(message), true);
  }
}

setLanguage(localStorage.getItem('sorvik-lang') ?? navigator.language.slice(0, 2));
document.getElementById('port-label').textContent = t('port');
await fillPorts();
document.documentElement.dataset.ready = 'true';
window.sorvik.ready();
