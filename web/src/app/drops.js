// File drags over the window: the drop zone while a drag is over it, and the
// dropped folder opened as an album.

import { droppedPath, dropTarget } from '@/logic/drops.js'

/**
 * Makes the handlers of the web view's drag-and-drop events. `show(on)`
 * shows or hides the drop zone. Only a signed-in window takes drops, and
 * none while a dialog is open: the album under a dialog never changes.
 */
export function createDropHandlers(store, show) {
  const { state } = store
  const takes = () => state.session != null && state.modal == null

  const hover = () => show(takes())
  return {
    enter: hover,
    over: hover,
    leave: () => show(false),
    drop: (event) => {
      show(false)
      if (!takes()) return
      const path = droppedPath(event?.payload)
      if (path == null) return
      const target = dropTarget(path)
      return store.openFolder(target.path, { orParent: target.orParent })
    },
  }
}
