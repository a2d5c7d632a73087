// The program's version as the page shows it and sends it to the update
// check. A test compares it with SORVIK_DISPLAY_VERSION in CMakeLists.txt.
// No DOM here, so Node imports it.

export const APP_VERSION = Object.freeze({ major: 0, minor: 5, feature: 1, patch: 1 });

export function appVersionString() {
  return [APP_VERSION.major, APP_VERSION.minor, APP_VERSION.feature, APP_VERSION.patch].join('.');
}
