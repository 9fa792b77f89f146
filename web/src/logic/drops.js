// What a drop on the window opens: the first dropped path, and for a path
// that looks like a file the folder that holds it.

/** The first dropped path of a drag-and-drop payload, or null. */
export function droppedPath(payload) {
  const first = Array.isArray(payload?.paths) ? payload.paths[0] : null
  return typeof first === 'string' && first !== '' ? first : null
}

/** A path counts as a file when it ends in a dot and 2 to 5 letters or digits. */
export const looksLikeFile = (path) => /\.[A-Za-z0-9]{2,5}$/.test(path)

/** The folder of a path: the path up to its last "/" or "\" (the root for "/x"); null without one. */
export function parentFolder(path) {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  if (i < 0) return null
  return i === 0 ? path[0] : path.slice(0, i)
}

/**
 * What to open for a dropped path: {path, orParent}. The path itself is
 * tried first (a folder may be named like a file, "Viagem.2024"); `orParent`
 * is the folder to open when the path is refused as a folder and looks like
 * a file, else null.
 */
export function dropTarget(path) {
  return { path, orParent: looksLikeFile(path) ? parentFolder(path) : null }
}
