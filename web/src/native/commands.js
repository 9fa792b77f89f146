// One wrapper per native command and framework service the page uses: each
// sends the command by name with its named arguments and resolves with its
// answer or rejects with its error text. Nothing outside native/ spells a
// command name.

/** The rejection of `open_folder` for a path that is not a folder it can read. */
export const INVALID_FOLDER = 'pasta inválida'

export function createApi(bridge) {
  const call = (cmd, args) => bridge.invoke(cmd, args)
  // One folder dialog at a time: asked again while one is open (a double
  // click on "Importar pasta"), it answers null, as a cancelled dialog,
  // without opening a second one over the first.
  let choosing = false
  async function chooseFolder(title, defaultPath) {
    if (choosing) return null
    choosing = true
    try {
      return await bridge.plugin('dialog|open', { directory: true, multiple: false, title, ...(defaultPath ? { defaultPath } : {}) })
    } finally {
      choosing = false
    }
  }
  return {
    // albums
    listAlbums: () => call('list_albums'),
    openFolder: (path) => call('open_folder', { path }),
    getAlbum: (id) => call('get_album', { id }),
    renameAlbum: (id, name) => call('rename_album', { id, name }),
    removeAlbum: (id) => call('remove_album', { id }),
    setCull: (id, cull) => call('set_cull', { id, cull }),
    updatePhotos: (id, patches) => call('update_photos', { id, patches }),
    analyzeAlbum: (id, force = false) => call('analyze_album', { id, force }),
    addAnalysisTime: (id, ms) => call('add_analysis_time', { id, ms: Math.max(0, Math.round(ms)) }),
    exportAlbum: (id, options) => call('export_album', { id, options }),
    autoEdit: (id, photoIds) => call('auto_edit', { id, photoIds }),
    saveMask: (id, photoId, png) => call('save_mask', { id, photoId, png: Array.from(png) }),
    listPresets: () => call('list_presets'),
    savePresets: (presets) => call('save_presets', { presets }),
    findApps: () => call('find_apps'),
    openInApp: (appPath, paths) => call('open_in_app', { appPath, paths }),
    // start-up
    startupFolder: () => call('startup_folder'),
    startupView: () => call('startup_view'),
    // sign-in record and the providers' backends
    sessionLoad: () => call('session_load'),
    sessionSave: (provider, accessToken, refreshToken, profile) =>
      call('session_save', { provider, accessToken, refreshToken: refreshToken ?? null, profile }),
    sessionClear: () => call('session_clear'),
    authApi: (request) => call('auth_api', { call: request }),
    // framework services
    appVersion: () => bridge.plugin('app|version'),
    chooseFolder,
    openUrl: (url) => bridge.plugin('opener|open_url', { url }),
    revealInFolder: (path) => bridge.plugin('opener|reveal_item_in_dir', { path }),
  }
}
