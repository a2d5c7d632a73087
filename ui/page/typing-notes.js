// The notes under the account form's fields, kept up to date while typing:
// the name's byte budget as the stick counts it, and which characters of
// the user name and the password the stick's keyboard layout may type
// wrong. They inform and never block saving; a warning names characters,
// never the value typed.
import { displayText } from '../display-text.js';
import { NAME_MAX_BYTES, utf8Length } from '../form-state.js';
import { currentLanguage, t } from '../i18n.js';
import { riskWarning, typingRisk } from '../typing-risk.js';
import { byId, describedBy } from './dom.js';
import { onLanguageChange } from './frame.js';
import { onStickLayoutChange, stickLayout } from './stick-layout.js';

const notes = {
  name: byId('add-name'),
  nameBytes: byId('add-name-bytes'),
  risky: [
    [byId('add-username'), byId('add-username-risk')],
    [byId('add-password'), byId('add-password-risk')],
  ],
};

function showNameBudget() {
  const used = utf8Length(notes.name.value);
  const over = used > NAME_MAX_BYTES;
  notes.nameBytes.textContent = t(over ? 'nameBytesOver' : 'nameBytes', { used, max: NAME_MAX_BYTES });
  notes.nameBytes.classList.toggle('over', over);
}

// The field's description names the warning only while there is one.
function showRisk(field, note) {
  const layout = stickLayout();
  const warning =
    layout === null ? '' : riskWarning(typingRisk(field.value, layout), displayText(layout), t, currentLanguage());
  if (note.textContent !== warning) note.textContent = warning;
  note.hidden = warning === '';
  describedBy(field, note.id, warning !== '');
}

// For values the form sets itself (an edit loaded, a password generated,
// the form emptied), which fire no input event.
export function refreshTypingNotes() {
  showNameBudget();
  for (const [field, note] of notes.risky) showRisk(field, note);
}

export function startTypingNotes() {
  notes.name.addEventListener('input', showNameBudget);
  for (const [field, note] of notes.risky) field.addEventListener('input', () => showRisk(field, note));
  onStickLayoutChange(refreshTypingNotes);
  onLanguageChange(refreshTypingNotes);
  refreshTypingNotes();
}
