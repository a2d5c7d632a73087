// Small helpers every panel uses: finding elements, putting outside text
// into the page as text, and buttons that stay usable however a flow ends.
import { displaySegments } from '../display-text.js';
import { withId, withoutId } from '../form-state.js';
import { tParts } from '../i18n.js';

export const byId = (id) => document.getElementById(id);

// Names the element `id` in the field's description, or takes it out; the
// field's other describing ids stay, and an empty list goes altogether.
export function describedBy(field, id, named) {
  const list = field.getAttribute('aria-describedby');
  const ids = named ? withId(list, id) : withoutId(list, id);
  if (ids === '') field.removeAttribute('aria-describedby');
  else field.setAttribute('aria-describedby', ids);
}

// A name, or another text from outside, inside a sentence: isolated, so that
// its own direction cannot reorder the words around it, and with each
// direction control shown as a marker (see display-text.js).
export function isolated(text) {
  const bdi = document.createElement('bdi');
  for (const segment of displaySegments(text)) {
    if (!segment.marker) {
      bdi.append(segment.text);
      continue;
    }
    const marker = document.createElement('span');
    marker.className = 'direction-marker';
    marker.textContent = segment.text;
    bdi.append(marker);
  }
  return bdi;
}

// Pieces of a catalogue text (tParts) as nodes, every filled-in value isolated.
export function partsWith(parts) {
  return parts.map((part) => (typeof part === 'string' ? part : isolated(part.value)));
}

// The catalogue text of `key` as nodes, every filled-in value isolated.
export function textWith(key, params) {
  return partsWith(tParts(key, params));
}

// A message is a string or a list of nodes and strings (textWith); each
// place that shows it gets its own copy of the nodes.
export function nodesOf(message) {
  return [message].flat().map((part) => (typeof part === 'string' ? part : part.cloneNode(true)));
}

export function textOf(message) {
  return [message].flat().map((part) => (typeof part === 'string' ? part : part.textContent)).join('');
}

// A modal dialog that answers a question: `ask(prepare)` settles a question
// still open with `dismissed`, runs `prepare` (fill the dialog), opens it
// and gives the answer; `settle(answer)` closes it with one. Hand `closed`
// to the dialog's close event: closed any other way (Escape) is `dismissed`.
// The slot is emptied before the dialog closes, so the close event that
// follows a button finds nothing left to settle; and a close event is
// queued, not immediate, so one that arrives while the next question shows
// leaves it alone.
export function answeringDialog(dialog, dismissed) {
  let pending = null;
  const settle = (answer) => {
    const answered = pending;
    pending = null;
    if (dialog.open) dialog.close();
    if (answered) answered(answer);
  };
  return {
    settle,
    closed: () => {
      if (!dialog.open) settle(dismissed);
    },
    ask(prepare = () => {}) {
      settle(dismissed);
      prepare();
      return new Promise((resolve) => {
        pending = resolve;
        dialog.showModal();
      });
    },
  };
}

// Runs `flow` with `button` disabled, and gives the button back however the
// flow ends, so a failing or slow command never leaves it dead.
export async function whileBusy(button, flow) {
  if (button.disabled) return;
  button.disabled = true;
  try {
    await flow();
  } finally {
    button.disabled = false;
  }
}
