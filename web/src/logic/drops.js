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
 * What to open for a dropped path: {path, orParent}. A path that looks like
 * a file is asked for as a folder (with a trailing "/", which the native side
 * refuses for a file, where the bare path of a photo would give an album of
 * that one photo): a folder named like a file ("Viagem.2024") opens itself,
 * and `orParent` is the folder to open when the path is refused. Any other
 * path is opened unchanged, with no second try.
 */
export function dropTarget(path) {
  if (!looksLikeFile(path)) return { path, orParent: null }
  return { path: path + '/', orParent: parentFolder(path) }
}
