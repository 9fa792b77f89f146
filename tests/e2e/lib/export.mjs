// The export dialog's steps in the real window: opening it, choosing the
// destination (the folder picker answers the launch's `pickFolder`) and
// running the export to its end.
import { pageHelpers, store } from './page.mjs';

/** Opens the export dialog and waits until `ready` shows: the destinations, unless told otherwise. */
export async function openExport(app, { ready = '.export .targets', what = 'the export dialog' } = {}) {
  await store(app, 's.openExport(); return true');
  await app.waitFor(`return !!document.querySelector(${JSON.stringify(ready)})`, { what });
  await app.settle(200);
}

/** Presses the destination button and waits until the chosen folder shows. */
export async function chooseExportFolder(app) {
  await pageHelpers(app).click('.export .folder');
  await app.waitFor('return !!document.querySelector(".export .folder-path")', { what: 'the chosen folder' });
}

/** Starts the export and waits until the dialog shows its end. */
export async function runExport(app) {
  await pageHelpers(app).click('.export .go');
  await app.waitFor('return !!document.querySelector(".export .done")', { timeout: 120000, what: 'the export to end' });
  await app.settle(200);
}
