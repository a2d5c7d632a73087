// The page's text catalogue in German and English, the current language and
// the pass that writes the markup's static texts. Pure at import time: the
// document, local storage and the browser's language are read only when a
// function is called, so Node can import this module.

export const LANGUAGES = ['de', 'en'];
export const LANG_STORAGE_KEY = 'sorvik-lang';

// The only keys whose texts are inserted as markup (an entity and a pair of
// strong tags); every other text goes in as plain text.
export const MARKUP_KEYS = new Set(['headingBackupRestore', 'hintBackupWarning']);

export const catalogue = {
  de: {
    // Status line, dialogs and texts composed at run time
    statusNoSearchMatch: 'Kein Eintrag enthält „{needle}“.',
    statusNameTaken: 'Es gibt bereits einen Account mit dem Namen „{name}“. Namen müssen eindeutig sein.',
    statusPasswordCopied: 'Passwort kopiert - wird in {seconds} s aus der Zwischenablage gelöscht.',
    statusPasswordCleared: 'Zwischenablage geleert.',
    statusCopyFailed: 'Kopieren in die Zwischenablage nicht möglich.',
    statusNothingToCopy: 'Kein Passwort zum Kopieren vorhanden.',
    statusSelectPortFirst: 'Bitte zuerst einen seriellen Port auswählen.',
    statusNoPortFound: 'Kein serieller Port gefunden. Ist der Stick angeschlossen?',
    portChoose: 'Port wählen …',
    portUartLabel: '{label} – serielle Schnittstelle dieses Rechners, kein Stick',
    listNoStick:
      'Noch kein Stick geladen. Stick anstecken, entsperren und am Gerät den APP-Modus wählen – seine Accounts erscheinen dann von selbst (sonst „Accounts laden“ drücken).',
    listEmptyStick: 'Auf diesem Stick sind noch keine Accounts gespeichert.',
    statusStickFound: 'Neuer Port {port} – frage den Stick, ob er bereit ist...',
    statusStickFoundBusy:
      'Neuer Port {port} gefunden. Wenn Sie fertig sind, ihn oben auswählen und „Accounts laden“ drücken.',
    statusStickWaiting:
      '{port} antwortet noch nicht. Stick entsperren und am Gerät den APP-Modus wählen – es wird weiter gefragt...',
    statusStickAnswered:
      'Der Stick an {port} meldet „{status}“ statt „READY“. Bitte am Gerät entsperren oder einrichten – es wird weiter gefragt...',
    statusStickNoAnswer:
      '{port} hat nicht geantwortet. Stick entsperren, am Gerät den APP-Modus wählen und dann „Accounts laden“ drücken.',
    statusCheckingStatus: 'Prüfe Stick-Status...',
    statusLoadingAccounts: 'Lade Accounts...',
    statusAccountsLoaded: '{count} Account(s) geladen.',
    statusDeletingAccount: 'Lösche Account #{index}...',
    statusAccountDeleted: 'Account #{index} gelöscht.',
    statusLoadingAccountEdit: 'Lade Account #{index} zum Bearbeiten...',
    statusEditingAccount: 'Bearbeite "{name}" - Werte ändern und speichern, oder abbrechen.',
    statusSavingChanges: 'Speichere Änderungen an Account #{index}...',
    statusAccountUpdated: 'Account "{name}" aktualisiert.',
    statusAddingAccount: 'Füge Account hinzu...',
    statusAccountAdded: 'Account "{name}" hinzugefügt.',
    statusEnterBackupPassword: 'Bitte ein Backup-Passwort eingeben.',
    statusPasswordsMismatch: 'Die Passwörter stimmen nicht überein.',
    statusBackupPasswordTooShort: 'Das Backup-Passwort muss mindestens 12 Zeichen lang sein.',
    statusBackupPasswordWeak:
      'Dieses Passwort ist zu leicht zu erraten (bekanntes Wort, Tastatur-Reihenfolge oder Zeichenfolge, oder zu wenige unterschiedliche Zeichen). Bitte ein anderes wählen.',
    statusCreatingBackup: 'Erstelle verschlüsseltes Backup (liest alle Accounts vom Stick)...',
    statusBackupSaved: 'Verschlüsseltes Backup gespeichert: {path}',
    statusEnterBackupPasswordRestore: 'Bitte das Backup-Passwort eingeben.',
    statusRestoringBackup: 'Entschlüssle Backup und stelle Accounts wieder her...',
    statusRestoreSummary:
      'Wiederherstellung abgeschlossen: {restored} wiederhergestellt, {present} schon vorhanden, {failed} fehlgeschlagen. Eine Wiederherstellung fügt nur Accounts hinzu und überschreibt nie einen vorhandenen.',
    statusFlashing: 'Flashe Firmware - bitte warten, das kann bis zu einer Minute dauern...',
    confirmDeleteAccount:
      'Account „{name}“ wirklich vom Stick löschen? Das lässt sich nur über ein Backup rückgängig machen.',
    lastBackupNever: 'Noch kein Backup erstellt.',
    lastBackupToday: 'Letztes Backup: heute.',
    lastBackupYesterday: 'Letztes Backup: gestern.',
    lastBackupDays: 'Letztes Backup: vor {days} Tagen.',
    capacityLabel: '{used} / {max}',
    capacityFiltered: '{shown} von {count}',
    headingEditAccount: 'Account "{name}" bearbeiten',
    btnEdit: 'Bearbeiten',
    btnDelete: 'Löschen',
    infoVersion: 'Version {version}',
    statusListChanged:
      'Die Liste auf dem Stick hat sich inzwischen geändert; es wurde nichts gesendet. Bitte die neu geladene Liste prüfen und es noch einmal versuchen.',
    statusEnterName: 'Bitte einen Namen eingeben.',
    statusEnterUsername: 'Bitte einen Benutzernamen eingeben.',
    statusEnterPassword: 'Bitte ein Passwort eingeben.',
    confirmDiscardForm: 'Das Formular enthält Änderungen, die noch nicht gespeichert sind. Verwerfen?',
    confirmDiscardSettings: 'Die geänderten Einstellungen sind noch nicht gespeichert. Verwerfen?',
    btnDiscardChanges: 'Änderungen verwerfen',
    btnKeepEditing: 'Weiter bearbeiten',

    // Progress dialog
    progressTitleFlash: 'Firmware wird übertragen',
    progressTextFlash: 'Der Stick darf jetzt nicht getrennt werden. Das dauert bis zu einer Minute.',
    progressTitleBackup: 'Backup wird erstellt',
    progressTextBackup: 'Zugangsdaten werden gelesen und verschlüsselt. Das dauert einen Moment.',
    progressTitleRestore: 'Backup wird wiederhergestellt',
    progressTextRestore: 'Datei wird entschlüsselt und auf den Stick übertragen. Das dauert einen Moment.',
    progressTitleImport: 'Einträge werden übertragen',
    progressTitlePlan: 'Import wird vorbereitet',
    progressTextPlan:
      'Die Datei wird gelesen und mit der Liste auf dem Stick verglichen. Geschrieben wird noch nichts.',
    progressTextImport: 'Die geprüften Einträge werden Zeile für Zeile auf den Stick geschrieben.',
    progressCount: '{done} / {total}',
    progressPercent: '{percent} %',
    progressPhaseRestarting: 'Der Stick startet in seinen Bootloader neu\u00a0…',
    progressPhaseWaiting: 'Warte auf das Laufwerk des Bootloaders\u00a0…',
    progressPhaseCopying: 'Die Firmware wird auf das Laufwerk kopiert\u00a0…',
    progressStopping: 'Wird nach dem laufenden Konto angehalten\u00a0…',
    btnStopRun: 'Anhalten',

    // Password generator dialog
    generatorTitle: 'Passwortgenerator einstellen',
    generatorLength: 'Länge',
    generatorLengthHint: '{min}-{max} Zeichen',
    generatorUpper: 'Großbuchstaben (A-Z)',
    generatorLower: 'Kleinbuchstaben (a-z)',
    generatorDigits: 'Ziffern (0-9)',
    generatorSpecial: 'Sonderzeichen',
    generatorAmbiguous: 'Verwechselbare Zeichen ausschließen (0/O, 1/l/I ...)',
    generatorDirectOnly: 'Nur Zeichen, die der Stick direkt tippt (ohne AltGr, Tottasten und Zusatztaste)',
    generatorDirectKnown: 'Gilt für das Tastaturlayout {layout} des Sticks.',
    generatorDirectUnlisted:
      'Das Tastaturlayout {layout} des Sticks ist unbekannt: Es bleiben nur Zeichen, die jedes Layout direkt tippt.',
    generatorDirectUnknown:
      'Das Tastaturlayout des Sticks ist noch nicht bekannt: Es bleiben nur Zeichen, die jedes Layout direkt tippt.',
    generatorExclude: 'Zusätzlich ausschließen',
    generatorExcludePlaceholder: 'z. B. &%$',
    generatorPreview: 'Zeichenvorrat: {count} Zeichen. Beispiel: {sample}',
    generatorEmpty:
      'Mit diesen Einstellungen bleibt kein einziges Zeichen übrig. Bitte mindestens eine Zeichenart aktivieren oder weniger ausschließen.',
    generatorReset: 'Zurücksetzen',
    generatorSaved: 'Generator-Einstellungen gespeichert.',

    // Settings dialog and update check
    updateChecking: 'Wird nachgesehen...',
    updateAllCurrent: 'Alles aktuell (App {app}, Firmware {fw}).',
    updateAppOnly: 'Neue App-Fassung {app} verfügbar (installiert: {installed}).',
    updateFirmwareOnly: 'Neue Firmware {fw} verfügbar (am Stick: {installed}).',
    updateBoth: 'Neue App-Fassung {app} und neue Firmware {fw} verfügbar.',
    updateNoStick: 'App ist aktuell. Für die Firmware muss der Stick angeschlossen und im APP-Modus sein.',
    settingsTitle: 'Einstellungen',
    settingsFirmware: 'Firmware am Stick',
    settingsLayout: 'Tastaturlayout des Sticks',
    settingsLayoutHint:
      'Muss zur Tastatur des Geräts passen, in das getippt wird – nicht zu der dieses PCs. Der Stick sendet Tastenpositionen, keine Zeichen.',
    settingsWipe: 'Fehlversuche bis zum Löschen',
    settingsWipeHint:
      'Nach so vielen falschen PIN-Eingaben löscht der Stick alle Zugangsdaten. Das lässt sich nicht rückgängig machen.',
    settingsLoading: 'Einstellungen werden vom Stick gelesen...',
    settingsSaved: 'Einstellungen gespeichert.',
    settingsUnchanged: 'Nichts geändert.',
    settingsAttempts: '{n} Fehlversuche',

    // Firmware update: the confirmation and what is missing afterwards
    progressTitleChooseFirmware: 'Firmware-Datei wählen',
    progressTextChooseFirmware:
      'Die Datei wird gelesen und geprüft, sobald sie gewählt ist. An den Stick geht dabei noch nichts.',
    flashConfirmTitle: 'Diese Firmware flashen?',
    flashConfirmFile: 'Datei',
    flashConfirmSize: 'Größe',
    flashConfirmFamily: 'Für den Chip',
    flashConfirmWarning:
      'Der Stick darf während des Vorgangs nicht getrennt werden. Eine falsche oder beschädigte .uf2-Datei kann den Stick unbrauchbar machen.',
    btnFlashNow: 'Jetzt flashen',
    btnBackupFirst: 'Erst ein Backup machen',
    statusBackupBeforeFlash: 'Es wurde nichts geflasht. Nach dem Backup die Firmware-Datei noch einmal wählen.',
    sizeByteOne: '{size}\u00a0Byte',
    sizeByteOther: '{size}\u00a0Byte',
    sizeKilobytes: '{size}\u00a0kB',
    sizeMegabytes: '{size}\u00a0MB',
    sizeGigabytes: '{size}\u00a0GB',
    quotedName: '„{name}“',
    statusMissingAfterUpdateOne:
      'Nach dem Firmware-Update fehlt auf dem Stick der Account {names}. Er lässt sich aus einem Backup zurückholen: mit „Backup wiederherstellen“ unter „Sichern & Wiederherstellen“.',
    statusMissingAfterUpdateOther:
      'Nach dem Firmware-Update fehlen auf dem Stick {count} Accounts: {names}. Sie lassen sich aus einem Backup zurückholen: mit „Backup wiederherstellen“ unter „Sichern & Wiederherstellen“.',

    // CSV import result
    importTitle: 'Import abgeschlossen',
    importSummary: '{taken} übernommen, {skipped} übersprungen.',
    importAllTaken: 'Alle {taken} Einträge übernommen.',
    importNothing: 'Es wurde nichts übernommen. Bitte Format und Inhalt der Datei prüfen.',
    importLine: 'Zeile {line}',

    // CSV import preview
    importPreviewTitle: 'Import prüfen',
    importPreviewNotYet: 'Noch ist nichts auf den Stick geschrieben.',
    importPreviewFormat: 'Erkannt: {format}',
    importPreviewFormatWindows1252:
      'Erkannt: {format}. Die Datei ist nicht in UTF-8 gespeichert und wurde als Windows-1252 gelesen – bitte Umlaute und Sonderzeichen in den Namen prüfen.',
    importPreviewFreeNone: 'Auf dem Stick ist kein Platz mehr frei.',
    importPreviewFreeOne: 'Auf dem Stick ist noch Platz für {free} Account.',
    importPreviewFreeOther: 'Auf dem Stick ist noch Platz für {free} Accounts.',
    importPreviewCount: '{label}: {count}',
    importPreviewNothing: 'Aus dieser Datei würde nichts übernommen.',
    importTypingRiskUser: 'Benutzername: {warning}',
    importTypingRiskPassword: 'Passwort: enthält Zeichen, die der Stick mit Layout {layout} womöglich falsch tippt.',
    importPreviewCaption: 'Zeilen der Datei',
    importColumnLine: 'Zeile',
    importColumnName: 'Name',
    importColumnStored: 'Gespeichert als',
    importColumnUser: 'Benutzername',
    importColumnAction: 'Was passiert',
    importActionAdd: 'Neu',
    importActionRename: 'Umbenannt',
    importActionSkip: 'Übersprungen',
    importActionRefuse: 'Abgelehnt',
    importActionNoRoom: 'Kein Platz',
    importPreviewConfirmOne: '{count} Account importieren',
    importPreviewConfirmOther: '{count} Accounts importieren',

    // Fixed labels, headings, hints and placeholders of the markup
    pageTitle: 'Sorvik',
    hintAppMode:
      'Stick muss angeschlossen und am Gerät selbst im App-Modus sein (entsperren, dann im Einstellungsmenü "[APP]" auswählen).',
    btnRefreshPorts: 'Ports aktualisieren',
    btnLoadAccounts: 'Accounts laden',
    btnInfo: 'Info',
    headingAccounts: 'Accounts',
    tableHeaderName: 'Name',
    headingAddAccount: 'Account hinzufügen',
    placeholderName: 'Name',
    placeholderUsername: 'Benutzername',
    placeholderPassword: 'Passwort',
    btnGeneratePassword: 'Passwort generieren',
    errorTitle: 'Da ist etwas schiefgelaufen',
    btnUnderstood: 'Verstanden',
    confirmTitle: 'Bitte bestätigen',
    btnConfirmYes: 'Ja, ausführen',
    placeholderSearch: 'Liste durchsuchen...',
    btnSearchClear: 'Filter aufheben',
    btnGeneratorSettings: 'Generator einstellen',
    btnTogglePassword: 'Passwort anzeigen/verbergen',
    btnCopyPassword: 'Passwort in die Zwischenablage',
    btnAdd: 'Hinzufügen',
    btnSave: 'Speichern',
    btnCancel: 'Abbrechen',
    labelAutoType: 'In einem Rutsch tippen (Benutzer, Tab, Passwort, Enter)',
    hintAutoType:
      'Ohne Haken fragt der Stick Schritt für Schritt nach - nützlich bei Anmeldeseiten, die erst nach dem Laden das Passwortfeld zeigen.',
    hintMaxChars: 'Name max. 31 Zeichen, Benutzername und Passwort max. 63. Kein Semikolon (;).',
    nameBytes: '{used} von {max} Bytes',
    nameBytesOver: '{used} von {max} Bytes – zu lang für den Stick (ein Umlaut zählt doppelt)',
    typingRiskUnknownOne: 'Layout {layout} ist unbekannt – {chars} tippt der Stick vielleicht falsch',
    typingRiskUnknownOther: 'Layout {layout} ist unbekannt – {chars} tippt der Stick vielleicht falsch',
    typingRiskAltgrOne: '{chars} braucht mit Layout {layout} AltGr',
    typingRiskAltgrOther: '{chars} brauchen mit Layout {layout} AltGr',
    typingRiskDeadOne: '{chars} ist eine Tottaste',
    typingRiskDeadOther: '{chars} sind Tottasten',
    typingRiskExtraOne: '{chars} liegt auf der Zusatztaste neben der linken Umschalttaste, die nicht jede Tastatur hat',
    typingRiskExtraOther: '{chars} liegen auf der Zusatztaste neben der linken Umschalttaste, die nicht jede Tastatur hat',
    typingRiskMissingOne: '{chars} gibt es in Layout {layout} nicht',
    typingRiskMissingOther: '{chars} gibt es in Layout {layout} nicht',
    typingRiskOtherOne: '{chars} tippt der Stick vielleicht gar nicht',
    typingRiskOtherOther: '{chars} tippt der Stick vielleicht gar nicht',
    headingBackupRestore: 'Sichern &amp; Wiederherstellen',
    headingBackupCreate: 'Backup erstellen',
    hintBackupInfo:
      'Die Backup-Datei wird mit einem selbst gewählten Passwort verschlüsselt (AES-256-GCM, Schlüsselableitung über Argon2id) - sie lässt sich damit auf jedem PC und mit jedem Stick wiederherstellen.',
    hintBackupWarning:
      'Achtung: Es gibt <strong>keine Passwort-Wiederherstellung</strong>. Wer das Backup-Passwort vergisst, kann die Datei nicht mehr entschlüsseln.',
    hintBackupPolicy:
      'Mindestens 12 Zeichen, kein gängiges Wort oder Muster (z. B. Tastatur-Reihenfolge oder Zeichenfolge).',
    placeholderBackupPassword: 'Backup-Passwort',
    placeholderPasswordRepeat: 'Passwort wiederholen',
    btnBackupSave: 'Backup speichern',
    headingBackupRestoreSection: 'Backup wiederherstellen',
    btnBackupRestore: 'Backup wiederherstellen',
    headingUpdateCheck: 'Auf Aktualisierungen prüfen',
    hintUpdateCheck:
      'Fragt bei updates.sorvik.example.com nach, ob es neuere Fassungen gibt. Das geschieht nur auf Knopfdruck – die App verbindet sich sonst nie ins Internet. Heruntergeladen und installiert wird nichts; bei Bedarf öffnet sich die Downloadseite im Browser.',
    btnUpdateCheck: 'Jetzt nachsehen',
    btnOpenDownloads: 'Downloadseite öffnen',
    btnSettings: 'Einstellungen',
    headingImport: 'Aus CSV importieren',
    hintImportFormat:
      'Eine Zeile je Eintrag, mit Semikolon getrennt: Name;Benutzer;Passwort;0/1 – die letzte Spalte ist „in einem Rutsch tippen“ und darf fehlen. Eine Kopfzeile wird übergangen.',
    hintImportWarning:
      'Achtung: In einer CSV-Datei stehen die Passwörter im Klartext. Löschen Sie die Datei nach dem Import.',
    btnImportCsv: 'CSV importieren...',
    headingFirmware: 'Firmware aktualisieren',
    hintFirmwareWarning:
      'Achtung: Eine falsche oder beschädigte .uf2-Datei kann den Stick unbrauchbar machen. Nur Dateien aus vertrauenswürdiger Quelle verwenden. Der Stick darf während des Vorgangs nicht getrennt werden und muss im APP-Modus sein.',
    btnFlashFirmware: 'Firmware flashen...',
    infoCopyright: '© 2026 Sorvik. Alle Rechte vorbehalten.',
    btnClose: 'Schließen',

    // Accessible names of controls whose visible content is a symbol or a value
    labelPort: 'Serieller Port',
    labelLanguage: 'Sprache',
    labelLetterJump: 'Zum Anfangsbuchstaben springen',
    labelRowActions: 'Aktionen',

    // First-time setup of a new stick with a four-digit PIN; no page code shows these yet
    btnSetupNew: 'Neuen Stick einrichten',
    btnSetupRestore: 'Neuen Stick aus einem Backup einrichten',
    headingSetPin: 'PIN festlegen',
    placeholderPin: 'PIN (4 Ziffern)',
    placeholderPinRepeat: 'PIN wiederholen',
    btnSetupConfirm: 'Stick einrichten',
    headingSetNewPin: 'Neue PIN für den Stick festlegen',
    btnSetupRestoreConfirm: 'Einrichten und Backup wiederherstellen',
    statusNewStickDetected: 'Neuer Stick erkannt. Bitte eine vierstellige PIN festlegen.',
    statusEnterPin4: 'Bitte eine PIN aus genau 4 Ziffern eingeben.',
    statusPinsMismatch: 'Die PINs stimmen nicht überein.',
    statusSettingUpStick: 'Richte den Stick ein...',
    statusStickSetupDone: 'Der Stick ist eingerichtet.',
    statusSetupRestoreProgress: 'Stelle Account {current} von {total} wieder her...',
    statusStickSetupRestoreDone: 'Stick eingerichtet, Backup wiederhergestellt: {ok} OK, {failed} Fehler.',
  },
  en: {
    // Status line, dialogs and texts composed at run time
    statusNoSearchMatch: 'No entry contains “{needle}”.',
    statusNameTaken: 'An account named “{name}” already exists. Names must be unique.',
    statusPasswordCopied: 'Password copied - will be cleared from the clipboard in {seconds} s.',
    statusPasswordCleared: 'Clipboard cleared.',
    statusCopyFailed: 'Could not copy to the clipboard.',
    statusNothingToCopy: 'There is no password to copy.',
    statusSelectPortFirst: 'Please select a serial port first.',
    statusNoPortFound: 'No serial port found. Is the stick connected?',
    portChoose: 'Choose a port …',
    portUartLabel: '{label} – this computer’s own serial port, not a stick',
    listNoStick:
      'No stick loaded yet. Plug the stick in, unlock it and choose APP mode on the device – its accounts then appear by themselves (or press “Load accounts”).',
    listEmptyStick: 'There are no accounts on this stick yet.',
    statusStickFound: 'New port {port} – asking the stick whether it is ready...',
    statusStickFoundBusy: 'New port {port} found. When you are done, choose it above and press “Load accounts”.',
    statusStickWaiting: '{port} does not answer yet. Unlock the stick and choose APP mode on the device – still asking...',
    statusStickAnswered:
      'The stick on {port} reports “{status}” instead of “READY”. Unlock or set it up on the device – still asking...',
    statusStickNoAnswer: '{port} did not answer. Unlock the stick, choose APP mode on the device, then press “Load accounts”.',
    statusCheckingStatus: 'Checking stick status...',
    statusLoadingAccounts: 'Loading accounts...',
    statusAccountsLoaded: '{count} account(s) loaded.',
    statusDeletingAccount: 'Deleting account #{index}...',
    statusAccountDeleted: 'Account #{index} deleted.',
    statusLoadingAccountEdit: 'Loading account #{index} for editing...',
    statusEditingAccount: 'Editing "{name}" - change values and save, or cancel.',
    statusSavingChanges: 'Saving changes to account #{index}...',
    statusAccountUpdated: 'Account "{name}" updated.',
    statusAddingAccount: 'Adding account...',
    statusAccountAdded: 'Account "{name}" added.',
    statusEnterBackupPassword: 'Please enter a backup password.',
    statusPasswordsMismatch: 'The passwords do not match.',
    statusBackupPasswordTooShort: 'The backup password must be at least 12 characters long.',
    statusBackupPasswordWeak:
      'This password is too easy to guess (a common word, keyboard row, or sequence, or too few distinct characters). Please choose a different one.',
    statusCreatingBackup: 'Creating encrypted backup (reading all accounts from the stick)...',
    statusBackupSaved: 'Encrypted backup saved: {path}',
    statusEnterBackupPasswordRestore: 'Please enter the backup password.',
    statusRestoringBackup: 'Decrypting backup and restoring accounts...',
    statusRestoreSummary:
      'Restore complete: {restored} restored, {present} already present, {failed} failed. A restore only adds accounts and never overwrites an existing one.',
    statusFlashing: 'Flashing firmware - please wait, this can take up to a minute...',
    confirmDeleteAccount: 'Really delete the account “{name}” from the stick? This can only be undone from a backup.',
    lastBackupNever: 'No backup created yet.',
    lastBackupToday: 'Last backup: today.',
    lastBackupYesterday: 'Last backup: yesterday.',
    lastBackupDays: 'Last backup: {days} days ago.',
    capacityLabel: '{used} / {max}',
    capacityFiltered: '{shown} of {count}',
    headingEditAccount: 'Edit account "{name}"',
    btnEdit: 'Edit',
    btnDelete: 'Delete',
    infoVersion: 'Version {version}',
    statusListChanged:
      'The list on the stick has changed in the meantime; nothing was sent. Please check the reloaded list and try again.',
    statusEnterName: 'Please enter a name.',
    statusEnterUsername: 'Please enter a username.',
    statusEnterPassword: 'Please enter a password.',
    confirmDiscardForm: 'The form holds changes that are not saved yet. Discard them?',
    confirmDiscardSettings: 'The changed settings are not saved yet. Discard them?',
    btnDiscardChanges: 'Discard changes',
    btnKeepEditing: 'Keep editing',

    // Progress dialog
    progressTitleFlash: 'Transferring firmware',
    progressTextFlash: 'Do not disconnect the stick now. This can take up to a minute.',
    progressTitleBackup: 'Creating backup',
    progressTextBackup: 'Reading and encrypting your credentials. This takes a moment.',
    progressTitleRestore: 'Restoring backup',
    progressTextRestore: 'Decrypting the file and transferring it to the stick. This takes a moment.',
    progressTitleImport: 'Transferring entries',
    progressTitlePlan: 'Preparing the import',
    progressTextPlan: 'Reading the file and comparing it with the list on the stick. Nothing is written yet.',
    progressTextImport: 'Writing the checked entries to the stick line by line.',
    progressCount: '{done} / {total}',
    progressPercent: '{percent}%',
    progressPhaseRestarting: 'The stick is restarting into its boot loader\u00a0…',
    progressPhaseWaiting: "Waiting for the boot loader's drive\u00a0…",
    progressPhaseCopying: 'Copying the firmware onto the drive\u00a0…',
    progressStopping: 'Stopping after the current account\u00a0…',
    btnStopRun: 'Stop',

    // Password generator dialog
    generatorTitle: 'Password generator settings',
    generatorLength: 'Length',
    generatorLengthHint: '{min}-{max} characters',
    generatorUpper: 'Uppercase (A-Z)',
    generatorLower: 'Lowercase (a-z)',
    generatorDigits: 'Digits (0-9)',
    generatorSpecial: 'Special characters',
    generatorAmbiguous: 'Exclude look-alike characters (0/O, 1/l/I ...)',
    generatorDirectOnly: 'Only characters the stick types directly (no AltGr, dead keys or extra key)',
    generatorDirectKnown: "For the stick's keyboard layout {layout}.",
    generatorDirectUnlisted:
      "The stick's keyboard layout {layout} is unknown: only characters every layout types directly remain.",
    generatorDirectUnknown:
      "The stick's keyboard layout is not known yet: only characters every layout types directly remain.",
    generatorExclude: 'Additionally exclude',
    generatorExcludePlaceholder: 'e.g. &%$',
    generatorPreview: 'Character pool: {count} characters. Example: {sample}',
    generatorEmpty:
      'These settings leave no characters at all. Please enable at least one character type or exclude fewer.',
    generatorReset: 'Reset',
    generatorSaved: 'Generator settings saved.',

    // Settings dialog and update check
    updateChecking: 'Checking...',
    updateAllCurrent: 'Everything is up to date (app {app}, firmware {fw}).',
    updateAppOnly: 'A newer app version {app} is available (installed: {installed}).',
    updateFirmwareOnly: 'Newer firmware {fw} is available (on the stick: {installed}).',
    updateBoth: 'A newer app version {app} and newer firmware {fw} are available.',
    updateNoStick: 'The app is up to date. To check the firmware, the stick must be connected and in APP mode.',
    settingsTitle: 'Settings',
    settingsFirmware: 'Firmware on the stick',
    settingsLayout: 'Keyboard layout of the stick',
    settingsLayoutHint:
      "Must match the keyboard of the device being typed into – not this PC's. The stick sends key positions, not characters.",
    settingsWipe: 'Failed attempts before wiping',
    settingsWipeHint: 'After this many wrong PIN entries the stick deletes all credentials. That cannot be undone.',
    settingsLoading: 'Reading settings from the stick...',
    settingsSaved: 'Settings saved.',
    settingsUnchanged: 'Nothing changed.',
    settingsAttempts: '{n} failed attempts',

    // Firmware update: the confirmation and what is missing afterwards
    progressTitleChooseFirmware: 'Choose a firmware file',
    progressTextChooseFirmware:
      'The file is read and checked as soon as it is chosen. Nothing goes to the stick yet.',
    flashConfirmTitle: 'Flash this firmware?',
    flashConfirmFile: 'File',
    flashConfirmSize: 'Size',
    flashConfirmFamily: 'For the chip',
    flashConfirmWarning:
      'The stick must not be disconnected during the process. An incorrect or corrupted .uf2 file can render the stick unusable.',
    btnFlashNow: 'Flash now',
    btnBackupFirst: 'Make a backup first',
    statusBackupBeforeFlash: 'Nothing was flashed. After the backup, choose the firmware file again.',
    sizeByteOne: '{size}\u00a0byte',
    sizeByteOther: '{size}\u00a0bytes',
    sizeKilobytes: '{size}\u00a0kB',
    sizeMegabytes: '{size}\u00a0MB',
    sizeGigabytes: '{size}\u00a0GB',
    quotedName: '“{name}”',
    statusMissingAfterUpdateOne:
      'After the firmware update, the account {names} is missing from the stick. It can be brought back from a backup: with “Restore backup” under “Backup & Restore”.',
    statusMissingAfterUpdateOther:
      'After the firmware update, {count} accounts are missing from the stick: {names}. They can be brought back from a backup: with “Restore backup” under “Backup & Restore”.',

    // CSV import result
    importTitle: 'Import finished',
    importSummary: '{taken} imported, {skipped} skipped.',
    importAllTaken: 'All {taken} entries imported.',
    importNothing: 'Nothing was imported. Please check the format and contents of the file.',
    importLine: 'Line {line}',

    // CSV import preview
    importPreviewTitle: 'Check the import',
    importPreviewNotYet: 'Nothing has been written to the stick yet.',
    importPreviewFormat: 'Detected: {format}',
    importPreviewFormatWindows1252:
      'Detected: {format}. The file is not saved as UTF-8 and was read as Windows-1252 – please check accented and special characters in the names.',
    importPreviewFreeNone: 'There is no free slot left on the stick.',
    importPreviewFreeOne: 'The stick has room for {free} more account.',
    importPreviewFreeOther: 'The stick has room for {free} more accounts.',
    importPreviewCount: '{label}: {count}',
    importPreviewNothing: 'Nothing from this file would be imported.',
    importTypingRiskUser: 'User name: {warning}',
    importTypingRiskPassword: 'Password: holds characters the stick may type wrong with layout {layout}.',
    importPreviewCaption: 'Lines of the file',
    importColumnLine: 'Line',
    importColumnName: 'Name',
    importColumnStored: 'Stored as',
    importColumnUser: 'Username',
    importColumnAction: 'What happens',
    importActionAdd: 'New',
    importActionRename: 'Renamed',
    importActionSkip: 'Skipped',
    importActionRefuse: 'Refused',
    importActionNoRoom: 'No room',
    importPreviewConfirmOne: 'Import {count} account',
    importPreviewConfirmOther: 'Import {count} accounts',

    // Fixed labels, headings, hints and placeholders of the markup
    pageTitle: 'Sorvik',
    hintAppMode:
      'The stick must be connected and unlocked in App mode on the device itself (unlock, then select "[APP]" in the settings menu).',
    btnRefreshPorts: 'Refresh ports',
    btnLoadAccounts: 'Load accounts',
    btnInfo: 'Info',
    headingAccounts: 'Accounts',
    tableHeaderName: 'Name',
    headingAddAccount: 'Add account',
    placeholderName: 'Name',
    placeholderUsername: 'Username',
    placeholderPassword: 'Password',
    btnGeneratePassword: 'Generate password',
    errorTitle: 'Something went wrong',
    btnUnderstood: 'Got it',
    confirmTitle: 'Please confirm',
    btnConfirmYes: 'Yes, continue',
    placeholderSearch: 'Search the list...',
    btnSearchClear: 'Clear filter',
    btnGeneratorSettings: 'Generator settings',
    btnTogglePassword: 'Show/hide password',
    btnCopyPassword: 'Copy password to clipboard',
    btnAdd: 'Add',
    btnSave: 'Save',
    btnCancel: 'Cancel',
    labelAutoType: 'Type in one go (user, Tab, password, Enter)',
    hintAutoType:
      'Without the tick the stick asks step by step - useful for login pages that only show the password field after loading.',
    hintMaxChars: 'Name max. 31 characters, username and password max. 63. No semicolon (;).',
    nameBytes: '{used} of {max} bytes',
    nameBytesOver: '{used} of {max} bytes – too long for the stick (an umlaut counts twice)',
    typingRiskUnknownOne: 'layout {layout} is unknown – the stick may type {chars} wrong',
    typingRiskUnknownOther: 'layout {layout} is unknown – the stick may type {chars} wrong',
    typingRiskAltgrOne: '{chars} needs AltGr with layout {layout}',
    typingRiskAltgrOther: '{chars} need AltGr with layout {layout}',
    typingRiskDeadOne: '{chars} is a dead key',
    typingRiskDeadOther: '{chars} are dead keys',
    typingRiskExtraOne: '{chars} is on the extra key beside the left Shift key, which not every keyboard has',
    typingRiskExtraOther: '{chars} are on the extra key beside the left Shift key, which not every keyboard has',
    typingRiskMissingOne: '{chars} is not in layout {layout}',
    typingRiskMissingOther: '{chars} are not in layout {layout}',
    typingRiskOtherOne: 'the stick may not type {chars} at all',
    typingRiskOtherOther: 'the stick may not type {chars} at all',
    headingBackupRestore: 'Backup &amp; Restore',
    headingBackupCreate: 'Create backup',
    hintBackupInfo:
      'The backup file is encrypted with a password of your choice (AES-256-GCM, Argon2id key derivation) - it can be restored on any PC and with any stick.',
    hintBackupWarning:
      'Warning: There is <strong>no password recovery</strong>. If you forget the backup password, the file can no longer be decrypted.',
    hintBackupPolicy: 'At least 12 characters, no common word or pattern (e.g. keyboard row or sequence).',
    placeholderBackupPassword: 'Backup password',
    placeholderPasswordRepeat: 'Repeat password',
    btnBackupSave: 'Save backup',
    headingBackupRestoreSection: 'Restore backup',
    btnBackupRestore: 'Restore backup',
    headingUpdateCheck: 'Check for updates',
    hintUpdateCheck:
      'Asks updates.sorvik.example.com whether newer versions exist. This happens only when you press the button – the app never connects to the internet otherwise. Nothing is downloaded or installed; if needed, the download page opens in your browser.',
    btnUpdateCheck: 'Check now',
    btnOpenDownloads: 'Open download page',
    btnSettings: 'Settings',
    headingImport: 'Import from CSV',
    hintImportFormat:
      'One line per entry, separated by semicolons: name;user;password;0/1 – the last column is “type in one go” and may be omitted. A header row is skipped.',
    hintImportWarning:
      'Careful: a CSV file holds your passwords in plain text. Delete the file once the import is done.',
    btnImportCsv: 'Import CSV...',
    headingFirmware: 'Update firmware',
    hintFirmwareWarning:
      'Warning: An incorrect or corrupted .uf2 file can render the stick unusable. Only use files from a trusted source. Do not disconnect the stick during the process, and make sure it is in APP mode.',
    btnFlashFirmware: 'Flash firmware...',
    infoCopyright: '© 2026 Sorvik. All rights reserved.',
    btnClose: 'Close',

    // Accessible names of controls whose visible content is a symbol or a value
    labelPort: 'Serial port',
    labelLanguage: 'Language',
    labelLetterJump: 'Jump to initial letter',
    labelRowActions: 'Actions',

    // First-time setup of a new stick with a four-digit PIN; no page code shows these yet
    btnSetupNew: 'Set up a new stick',
    btnSetupRestore: 'Set up a new stick from a backup',
    headingSetPin: 'Set PIN',
    placeholderPin: 'PIN (4 digits)',
    placeholderPinRepeat: 'Repeat PIN',
    btnSetupConfirm: 'Set up stick',
    headingSetNewPin: 'Set a new PIN for the stick',
    btnSetupRestoreConfirm: 'Set up and restore backup',
    statusNewStickDetected: 'New stick detected. Please set a four-digit PIN.',
    statusEnterPin4: 'Please enter a PIN of exactly 4 digits.',
    statusPinsMismatch: 'The PINs do not match.',
    statusSettingUpStick: 'Setting up the stick...',
    statusStickSetupDone: 'The stick is set up.',
    statusSetupRestoreProgress: 'Restoring account {current} of {total}...',
    statusStickSetupRestoreDone: 'Stick set up, backup restored: {ok} OK, {failed} failed.',
  },
};

let current = 'de';

// A stored choice wins; otherwise the browser's preferred tag decides, and
// every German variant (de, de-DE, de-AT ...) means German.
export function detectLanguage(stored, preferred) {
  if (stored === 'de' || stored === 'en') return stored;
  const tag = String(preferred || 'de').toLowerCase();
  return tag.startsWith('de') ? 'de' : 'en';
}

// Local storage can be missing or throw (disabled storage, Node); the
// language then simply is not remembered.
function defaultStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export function initLanguage(storage = defaultStorage(), preferred = globalThis.navigator?.language) {
  let stored = null;
  try {
    stored = storage?.getItem(LANG_STORAGE_KEY) ?? null;
  } catch {
    stored = null;
  }
  current = detectLanguage(stored, preferred);
  return current;
}

export function currentLanguage() {
  return current;
}

function lookUp(lang, key) {
  const table = catalogue[lang];
  return table && Object.hasOwn(table, key) ? table[key] : undefined;
}

// The text of `key` cut at its filled placeholders: plain pieces and
// { param, value } pieces, in order, for a caller that puts some values into
// elements of their own. One pass over the template: a value that itself
// contains "{name}" or "$&" stays as it is and is never replaced again.
export function tParts(key, params) {
  const text = lookUp(current, key) ?? lookUp('de', key) ?? key;
  if (params == null) return [text];
  const parts = [];
  let last = 0;
  for (const found of text.matchAll(/\{([^{}]+)\}/g)) {
    if (!Object.hasOwn(params, found[1])) continue;
    if (found.index > last) parts.push(text.slice(last, found.index));
    parts.push({ param: found[1], value: String(params[found[1]]) });
    last = found.index + found[0].length;
  }
  if (last < text.length || parts.length === 0) parts.push(text.slice(last));
  return parts;
}

export function t(key, params) {
  return tParts(key, params)
    .map((part) => (typeof part === 'string' ? part : part.value))
    .join('');
}

export function setLanguage(lang, storage = defaultStorage()) {
  if (!LANGUAGES.includes(lang)) return false;
  current = lang;
  try {
    storage?.setItem(LANG_STORAGE_KEY, lang);
  } catch {
    // Not remembered across restarts; the switch itself still happens.
  }
  if (globalThis.document) applyStaticTranslations(globalThis.document);
  return true;
}

export function applyStaticTranslations(doc) {
  for (const el of doc.querySelectorAll('[data-i18n]')) {
    el.textContent = t(el.getAttribute('data-i18n'));
  }
  for (const el of doc.querySelectorAll('[data-i18n-html]')) {
    const key = el.getAttribute('data-i18n-html');
    // Markup only from the catalogue's own markup texts.
    if (MARKUP_KEYS.has(key)) el.innerHTML = t(key);
    else el.textContent = t(key);
  }
  for (const el of doc.querySelectorAll('[data-i18n-placeholder]')) {
    el.placeholder = t(el.getAttribute('data-i18n-placeholder'));
  }
  // Symbol buttons keep their symbol; the text is their tooltip and label.
  for (const el of doc.querySelectorAll('[data-i18n-title]')) {
    const text = t(el.getAttribute('data-i18n-title'));
    el.title = text;
    el.setAttribute('aria-label', text);
  }
  doc.title = t('pageTitle');
  doc.documentElement.lang = current;
  for (const button of doc.querySelectorAll('.lang-btn')) {
    const active = button.getAttribute('data-lang') === current;
    button.classList.toggle('active', active);
    button.setAttribute('aria-pressed', String(active));
  }
}
