// The page's start-up. Each panel lives in page/ and attaches its own
// handlers; the one way out to the core, the window's invoke, is called
// only from page/frame.js. Everything the stick, a file or the core says is
// put into the page as text, never as markup.
import { applyStaticTranslations, initLanguage } from './i18n.js';
import { startBackup } from './page/backup.js';
import { startFirmwareDialog } from './page/firmware-dialog.js';
import { startEditAccount, startForm } from './page/form.js';
import { refreshPorts, startFrame } from './page/frame.js';
import { startGenerator } from './page/generator-dialog.js';
import { startImportPreview } from './page/import-preview.js';
import { startKeys } from './page/keys.js';
import { startList } from './page/list.js';
import { startPlugIn } from './page/plug-in.js';
import { startSettings } from './page/settings.js';
import { startStickLayout } from './page/stick-layout.js';
import { startTypingNotes } from './page/typing-notes.js';

initLanguage();

function startUp() {
  startGenerator();
  applyStaticTranslations(document);
  startKeys();
  startFrame();
  startStickLayout();
  startList({ startEdit: startEditAccount });
  startForm();
  startTypingNotes();
  startBackup();
  startSettings();
  startImportPreview();
  startFirmwareDialog();
  startPlugIn();
  window.sorvik.ready();
  refreshPorts({ quiet: true }).finally(() => {
    document.documentElement.dataset.ready = 'true';
  });
}

startUp();
