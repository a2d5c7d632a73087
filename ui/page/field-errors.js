// Mistakes the user can mend in a field (an empty field, a taken name, a
// weak password) are shown at that field: a message below it that the
// field's description names, the field marked invalid and focused, and the
// same words in the status line, without the error dialog. The message
// element is the field's id with "-error" (in index.html); it goes when the
// field is edited or its form is emptied.
import { byId, describedBy, nodesOf } from './dom.js';
import { setStatus } from './frame.js';

function messageOf(field) {
  return byId(`${field.id}-error`);
}

export function clearMistake(field) {
  const message = messageOf(field);
  message.replaceChildren();
  message.hidden = true;
  field.removeAttribute('aria-invalid');
  describedBy(field, message.id, false);
}

// `text` is a string or nodes (textWith), as for setStatus. Only one field
// of a group shows a mistake at a time: `group` are the fields cleared first.
export function showMistake(field, text, group = [field]) {
  for (const other of group) clearMistake(other);
  const message = messageOf(field);
  message.replaceChildren(...nodesOf(text));
  message.hidden = false;
  field.setAttribute('aria-invalid', 'true');
  describedBy(field, message.id, true);
  setStatus(text, true, { modal: false });
  field.focus();
}

// Editing a field takes its mistake away.
export function clearMistakesOnInput(fields) {
  for (const field of fields) field.addEventListener('input', () => clearMistake(field));
}
