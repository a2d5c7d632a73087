// Backup-password policy (placeholder): pure module, no DOM.
export const MIN_LENGTH = 12;
