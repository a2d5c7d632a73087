// The password generator's settings dialog, and the settings themselves
// (kept in local storage), which the form's generate button uses.
import { t } from '../i18n.js';
import {
  DEFAULT_SETTINGS,
  MAX_LENGTH,
  MIN_LENGTH,
  buildAlphabet,
  clampLength,
  generatePassword,
  loadSettings,
  saveSettings,
} from '../password-generator.js';
import { isKnownLayout } from '../typing-risk.js';
import { byId, textWith } from './dom.js';
import { setStatus } from './frame.js';
import { onStickLayoutChange, stickLayout } from './stick-layout.js';

const gen = {
  dialog: byId('generator-dialog'),
  length: byId('gen-length'),
  lengthHint: byId('gen-length-hint'),
  upper: byId('gen-upper'),
  lower: byId('gen-lower'),
  digits: byId('gen-digits'),
  special: byId('gen-special'),
  ambiguous: byId('gen-ambiguous'),
  exclude: byId('gen-exclude'),
  directOnly: byId('gen-direct-only'),
  directHint: byId('gen-direct-hint'),
  preview: byId('gen-preview'),
  error: byId('gen-error'),
  save: byId('gen-save-btn'),
  reset: byId('gen-reset-btn'),
  cancel: byId('gen-cancel-btn'),
};

let generatorSettings = { ...DEFAULT_SETTINGS };

export function currentGeneratorSettings() {
  return generatorSettings;
}

function fillGeneratorForm(settings) {
  gen.length.value = String(settings.length);
  gen.upper.checked = settings.upper;
  gen.lower.checked = settings.lower;
  gen.digits.checked = settings.digits;
  gen.special.checked = settings.special;
  gen.ambiguous.checked = settings.excludeAmbiguous;
  gen.exclude.value = settings.excludeChars;
  gen.directOnly.checked = settings.directOnly;
}

function readGeneratorForm() {
  return {
    length: clampLength(Number(gen.length.value)),
    upper: gen.upper.checked,
    lower: gen.lower.checked,
    digits: gen.digits.checked,
    special: gen.special.checked,
    excludeAmbiguous: gen.ambiguous.checked,
    excludeChars: gen.exclude.value,
    directOnly: gen.directOnly.checked,
  };
}

// Which layout the option goes by: the stick's, or every layout's while
// the stick's is not known or not in the table.
function showDirectHint(layout) {
  let message;
  if (layout === null) message = textWith('generatorDirectUnknown');
  else if (isKnownLayout(layout)) message = textWith('generatorDirectKnown', { layout });
  else message = textWith('generatorDirectUnlisted', { layout });
  gen.directHint.replaceChildren(...message);
}

function updateGeneratorPreview() {
  const settings = readGeneratorForm();
  const layout = stickLayout();
  const alphabet = buildAlphabet(settings, layout);
  showDirectHint(layout);
  const empty = alphabet.length === 0;
  gen.error.hidden = !empty;
  gen.error.textContent = empty ? t('generatorEmpty') : '';
  gen.save.disabled = empty;
  gen.preview.textContent = empty
    ? ''
    : t('generatorPreview', { count: [...alphabet].length, sample: generatePassword(settings, undefined, layout) });
}

export function openGeneratorSettings() {
  gen.lengthHint.textContent = t('generatorLengthHint', { min: MIN_LENGTH, max: MAX_LENGTH });
  fillGeneratorForm(generatorSettings);
  updateGeneratorPreview();
  gen.dialog.showModal();
}

function applyGeneratorSettings() {
  generatorSettings = readGeneratorForm();
  saveSettings(generatorSettings);
  gen.dialog.close();
  setStatus(t('generatorSaved'));
}

export function startGenerator() {
  generatorSettings = loadSettings();
  const fields = [gen.length, gen.upper, gen.lower, gen.digits, gen.special, gen.ambiguous, gen.exclude, gen.directOnly];
  for (const field of fields) {
    field.addEventListener('input', updateGeneratorPreview);
  }
  gen.save.addEventListener('click', applyGeneratorSettings);
  gen.reset.addEventListener('click', () => {
    fillGeneratorForm(DEFAULT_SETTINGS);
    updateGeneratorPreview();
  });
  gen.cancel.addEventListener('click', () => gen.dialog.close());
  onStickLayoutChange(() => {
    if (gen.dialog.open) updateGeneratorPreview();
  });
}
