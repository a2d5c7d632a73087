// The settings dialog: the stick's own settings, the update check, the CSV
// import with its preview and result dialog, and flashing new firmware.
import { isCancelled } from '../core-error.js';
import { displayText } from '../display-text.js';
import { confirmModel } from '../firmware-view.js';
import { t } from '../i18n.js';
import { resultEntries } from '../import-plan.js';
import { appVersionString } from '../version.js';
import { focusBackupPassword, storedLastBackup } from './backup.js';
import { byId, isolated, whileBusy } from './dom.js';
import { askFlashConfirm } from './firmware-dialog.js';
import {
  askDiscardChanges,
  invoke,
  messageOf,
  reloadList,
  reportUnfinishedRun,
  selectedPort,
  setStatus,
  underProgress,
  whileNoRun,
} from './frame.js';
import { askImportPreview } from './import-preview.js';
import { layoutOf, rememberStickLayout } from './stick-layout.js';

const settings = {
  openButton: byId('settings-btn'),
  dialog: byId('settings-dialog'),
  status: byId('settings-status'),
  firmware: byId('settings-firmware'),
  stick: byId('settings-stick'),
  layout: byId('settings-layout'),
  wipe: byId('settings-wipe'),
  save: byId('settings-save-btn'),
  updateCheck: byId('update-check-btn'),
  openDownloads: byId('open-downloads-btn'),
  updateResult: byId('update-result'),
  importButton: byId('import-csv-btn'),
  flashButton: byId('flash-firmware-btn'),
  close: byId('settings-close-btn'),
};

const importView = {
  dialog: byId('import-dialog'),
  summary: byId('import-summary'),
  listFrame: byId('import-list-frame'),
  list: byId('import-list'),
  ok: byId('import-ok-btn'),
};

const state = {
  stickConfig: null, // read at the dialog's latest opening
  port: null, // the port selected at that opening: the dialog acts on that stick
  opening: 0, // tells a late reply of an earlier opening from this one's
  closing: false, // the question before closing is open
};

// Failures inside the dialog stand in its own lines (the status line and
// the update result), where the user looks.
function showLine(line, text, warning = false) {
  line.textContent = text;
  line.classList.toggle('warning', warning);
}

// A current value the stick does not offer is still shown as it is: the
// select would otherwise show another one, and saving some other change
// would send that one too, without anyone having chosen it.
function fillStickSettings(config) {
  settings.firmware.textContent = config.version;
  const layouts = config.layouts.map((option) => new Option(`${option.label} (${option.id})`, option.id));
  if (!config.layouts.some((option) => option.id === config.layout)) {
    layouts.push(new Option(config.layout, config.layout));
  }
  settings.layout.replaceChildren(...layouts);
  settings.layout.value = config.layout;
  const limits = [];
  for (let n = config.wipe_min; n <= config.wipe_max; n += 1) limits.push(n);
  if (!limits.includes(config.wipe_limit)) limits.push(config.wipe_limit);
  limits.sort((a, b) => a - b);
  settings.wipe.replaceChildren(...limits.map((n) => new Option(t('settingsAttempts', { n }), String(n))));
  settings.wipe.value = String(config.wipe_limit);
}

// Read afresh at every opening, so a stick with other firmware never meets
// a page that remembers the last one.
async function openSettings() {
  state.stickConfig = null;
  state.port = null;
  const opening = ++state.opening;
  settings.stick.hidden = true;
  settings.firmware.textContent = '-';
  showLine(settings.status, t('settingsLoading'));
  if (!settings.dialog.open) settings.dialog.showModal();
  // The dialog itself, not its first button: an Enter pressed out of habit
  // must not ask the update server.
  settings.dialog.focus();
  const port = selectedPort();
  if (!port) {
    showLine(settings.status, t('statusSelectPortFirst'), true);
    return;
  }
  state.port = port;
  let config;
  try {
    config = await invoke('get_stick_config', { port });
  } catch (error) {
    if (opening === state.opening) showLine(settings.status, messageOf(error), true);
    return;
  }
  rememberStickLayout(port, config.layout);
  if (opening !== state.opening) return;
  state.stickConfig = config;
  fillStickSettings(config);
  showLine(settings.status, '');
  settings.stick.hidden = false;
  if (document.activeElement === settings.dialog) settings.layout.focus();
}

// The selection behind the modal dialog can still change (a port that went
// away, a refresh), but what the dialog shows and does belongs to the stick
// it was opened for.
function dialogPort() {
  return state.port ?? selectedPort();
}

// Each command writes the stick's flash memory: only what differs is sent.
async function saveSettings() {
  const port = state.port;
  const config = state.stickConfig;
  if (!port || !config) return;
  settings.status.classList.remove('warning');
  let sent = false;
  try {
    const layout = settings.layout.value;
    if (layout !== config.layout) {
      await invoke('set_layout', { port, layout });
      config.layout = layout;
      rememberStickLayout(port, layout);
      sent = true;
    }
    const limit = Number(settings.wipe.value);
    if (limit !== config.wipe_limit) {
      await invoke('set_wipe_limit', { port, limit });
      config.wipe_limit = limit;
      sent = true;
    }
  } catch (error) {
    showLine(settings.status, messageOf(error), true);
    return;
  }
  showLine(settings.status, t(sent ? 'settingsSaved' : 'settingsUnchanged'));
  if (sent) setStatus(t('settingsSaved'));
}

function updateLine(stand, firmwareVersion) {
  const installed = appVersionString();
  if (stand.app_neuer && stand.firmware_neuer) {
    return { key: 'updateBoth', params: { app: stand.app_neueste, fw: stand.firmware_neueste } };
  }
  if (stand.app_neuer) return { key: 'updateAppOnly', params: { app: stand.app_neueste, installed } };
  if (stand.firmware_neuer) {
    return { key: 'updateFirmwareOnly', params: { fw: stand.firmware_neueste, installed: firmwareVersion } };
  }
  if (!firmwareVersion) return { key: 'updateNoStick', params: {} };
  return { key: 'updateAllCurrent', params: { app: stand.app_neueste, fw: stand.firmware_neueste } };
}

// Only ever on the button: each query tells the server someone uses the
// product, and that stays the user's decision.
async function checkForUpdates() {
  showLine(settings.updateResult, t('updateChecking'));
  settings.openDownloads.hidden = true;
  // Left out rather than guessed when this opening read no configuration.
  const firmwareVersion = state.stickConfig ? state.stickConfig.version : null;
  let stand;
  try {
    stand = await invoke('check_for_updates', { appVersion: appVersionString(), firmwareVersion });
  } catch (error) {
    showLine(settings.updateResult, messageOf(error), true);
    return;
  }
  const line = updateLine(stand, firmwareVersion);
  showLine(settings.updateResult, t(line.key, line.params));
  if (stand.app_neuer || stand.firmware_neuer) {
    settings.openDownloads.dataset.url = stand.download_url;
    settings.openDownloads.hidden = false;
  }
}

// In the browser: the window never navigates away from the page.
function openDownloads() {
  invoke('open_url', { url: settings.openDownloads.dataset.url ?? '' }).catch((error) =>
    setStatus(messageOf(error), true),
  );
}

// Nothing is written before the user has seen the plan: the core reads the
// file and the stick's list, the preview shows what each row would become,
// and only a confirmed plan's handle goes back to be written.
async function importCsv() {
  const port = dialogPort();
  if (!port) return;
  // The core marks the rows whose password this layout may type wrong.
  const layout = layoutOf(port);
  // The dialog stays open across the core's file dialog and the reading.
  const planned = await underProgress('progressTitlePlan', 'progressTextPlan', (options) =>
    invoke('plan_import_csv', layout === null ? { port } : { port, layout }, options),
  );
  if ('error' in planned) {
    // Closing the file dialog is a change of mind, not an error.
    if (!isCancelled(planned.error)) setStatus(planned.error.message, true);
    return;
  }
  if (!(await askImportPreview(planned.value, layout))) return;
  const imported = await underProgress(
    'progressTitleImport',
    'progressTextImport',
    (options) => invoke('import_csv', { port, handle: planned.value.handle }, options),
    { stoppable: true },
  );
  if ('error' in imported) {
    await reportUnfinishedRun(imported.error, { wrote: true });
    return;
  }
  // Quietly: the summary is the outcome to read, in the dialog and after it.
  await reloadList({ quiet: true });
  showImportResult(imported.value);
}

function importEntry(entry) {
  const item = document.createElement('li');
  item.className = entry.refused ? 'import-refused' : 'import-renamed';
  const lead = document.createElement('strong');
  lead.append(t('importLine', { line: entry.line ?? '' }));
  if (entry.name !== '') lead.append(' – ', isolated(entry.name));
  if (entry.storedAs !== null) lead.append(' → ', isolated(entry.storedAs));
  lead.append(':');
  item.append(lead, ` ${displayText(entry.meldung)}`);
  return item;
}

function importSummary(result) {
  if (result.uebernommen === 0) return t('importNothing');
  if (result.uebersprungen === 0) return t('importAllTaken', { taken: result.uebernommen });
  return t('importSummary', { taken: result.uebernommen, skipped: result.uebersprungen });
}

function showImportResult(result) {
  const entries = resultEntries(result).map(importEntry);
  importView.list.replaceChildren(...entries);
  importView.listFrame.hidden = entries.length === 0;
  const summary = importSummary(result);
  importView.summary.textContent = summary;
  importView.dialog.showModal();
  setStatus(summary);
}

// The file is chosen and checked first, with nothing sent to the stick;
// the user then sees what was chosen and how old the last backup is, and
// only a confirmed file's handle goes back to be flashed.
async function flashFirmware() {
  const port = dialogPort();
  if (!port) return;
  const chosen = await underProgress('progressTitleChooseFirmware', 'progressTextChooseFirmware', (options) =>
    invoke('choose_firmware', {}, options),
  );
  if ('error' in chosen) {
    // Closing the file dialog is a change of mind, not an error.
    if (!isCancelled(chosen.error)) setStatus(chosen.error.message, true);
    return;
  }
  const model = confirmModel(chosen.value, storedLastBackup(), Date.now());
  const answer = await askFlashConfirm(model);
  if (answer === 'backup') {
    settings.dialog.close();
    setStatus(t('statusBackupBeforeFlash'));
    focusBackupPassword();
    return;
  }
  if (answer !== 'flash') return;
  setStatus(t('statusFlashing'));
  const flashed = await underProgress('progressTitleFlash', 'progressTextFlash', (options) =>
    invoke('flash_firmware', { port, handle: model.handle }, options),
  );
  if ('error' in flashed) setStatus(flashed.error.message, true);
  else setStatus(String(flashed.value));
}

// A layout or wipe limit chosen but not saved would be lost without a word.
function holdsUnsaved() {
  const config = state.stickConfig;
  if (!config || settings.stick.hidden) return false;
  return settings.layout.value !== config.layout || Number(settings.wipe.value) !== config.wipe_limit;
}

// The close button and Escape: with unsaved choices the user decides;
// closing the question keeps the dialog as it is.
async function closeSettings() {
  if (state.closing) return;
  if (holdsUnsaved()) {
    state.closing = true;
    let discard;
    try {
      discard = await askDiscardChanges('confirmDiscardSettings');
    } finally {
      state.closing = false;
    }
    if (!discard) return;
  }
  settings.dialog.close();
}

export function startSettings() {
  settings.openButton.addEventListener('click', openSettings);
  settings.save.addEventListener('click', () => whileBusy(settings.save, saveSettings));
  settings.updateCheck.addEventListener('click', () => whileBusy(settings.updateCheck, checkForUpdates));
  settings.openDownloads.addEventListener('click', openDownloads);
  settings.importButton.addEventListener('click', () => whileNoRun(settings.importButton, importCsv));
  settings.flashButton.addEventListener('click', () => whileNoRun(settings.flashButton, flashFirmware));
  settings.close.addEventListener('click', closeSettings);
  // Escape comes as a cancel event; held back, the dialog asks first.
  settings.dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeSettings();
  });
  importView.ok.addEventListener('click', () => importView.dialog.close());
}
