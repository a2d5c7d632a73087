// How a refused call reaches the panels: the text to show and, when the
// core made it from its catalogue, the entry's key to recognise it by. No
// DOM here, so Node imports it.
import { displayText } from './display-text.js';

// A run the user stopped: an outcome that says how far it got, not an error.
export const STOPPED_IDS = Object.freeze(['backup_stopped', 'restore_stopped', 'csv_stopped']);

export class CoreError extends Error {
  constructor(message, id = null) {
    super(message);
    this.name = 'CoreError';
    this.id = id;
  }
}

// The rejection of window.sorvik.invoke as a CoreError: with withId it is
// { message, id }, else the message itself. The message is made fit to show
// (direction controls become markers, see display-text.js).
export function coreError(reason) {
  if (reason instanceof CoreError) return reason;
  const structured = reason !== null && typeof reason === 'object' && 'message' in reason;
  const raw = String(structured ? reason.message : reason);
  const id = structured && typeof reason.id === 'string' && reason.id !== '' ? reason.id : null;
  return new CoreError(displayText(raw), id);
}

export function isStopped(error) {
  return STOPPED_IDS.includes(error?.id);
}

export function isCancelled(error) {
  return error?.id === 'cancelled';
}

// A change refused because its slot no longer holds the account the page
// showed there: nothing was sent, and the list needs reloading.
export function isListChanged(error) {
  return error?.id === 'list_changed';
}
