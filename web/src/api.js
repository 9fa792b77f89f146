// Wrappers of the album-side native commands: one call each, resolving with
// the command's answer or rejecting with its error text.

export function createApi(bridge) {
  const call = (cmd, args) => bridge.invoke(cmd, args)
  return {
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
    readCached: (path) => bridge.readCached(path),
    startupFolder: () => call('startup_folder'),
    autoEdit: (id, photoIds) => call('auto_edit', { id, photoIds }),
    saveMask: (id, photoId, png) => call('save_mask', { id, photoId, png: Array.from(png) }),
    listPresets: () => call('list_presets'),
    savePresets: (presets) => call('save_presets', { presets }),
    findApps: () => call('find_apps'),
    openInApp: (appPath, paths) => call('open_in_app', { appPath, paths }),
  }
}
