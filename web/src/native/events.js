// Listen helpers for the events the native side sends to the page. A handler
// receives the event as the shell delivers it: {event, payload}.

/** The events the native side sends. */
export const EVENTS = Object.freeze({
  photoAnalyzed: 'photo-analyzed',
  analysisProgress: 'analysis-progress',
  exportProgress: 'export-progress',
  dragEnter: 'drag-enter',
  dragOver: 'drag-over',
  dragDrop: 'drag-drop',
  dragLeave: 'drag-leave',
  closeRequested: 'close-requested',
})

/**
 * Listens to every event named in `handlers` (event name -> handler) and
 * resolves with one function that removes all of them. A listen the shell
 * refuses (the page runs outside the app) is skipped, so this never rejects.
 */
export async function listenAll(bridge, handlers) {
  const settled = await Promise.allSettled(
    Object.entries(handlers)
      .filter(([, handler]) => typeof handler === 'function')
      .map(([event, handler]) => bridge.listen(event, handler)),
  )
  const stops = settled.filter((s) => s.status === 'fulfilled' && typeof s.value === 'function').map((s) => s.value)
  return () => {
    for (const stop of stops) {
      try {
        stop()
      } catch {
        // a listener that is already gone stays gone
      }
    }
  }
}

/** Analysed photos and analysis progress: `photo` and `progress` handlers. */
export const onAnalysis = (bridge, { photo, progress }) =>
  listenAll(bridge, { [EVENTS.photoAnalyzed]: photo, [EVENTS.analysisProgress]: progress })

/** Progress of an export. */
export const onExportProgress = (bridge, handler) => listenAll(bridge, { [EVENTS.exportProgress]: handler })

/** File drags over the window: `enter`, `over`, `drop` and `leave` handlers. */
export const onDrags = (bridge, { enter, over, drop, leave }) =>
  listenAll(bridge, {
    [EVENTS.dragEnter]: enter,
    [EVENTS.dragOver]: over,
    [EVENTS.dragDrop]: drop,
    [EVENTS.dragLeave]: leave,
  })

/**
 * The user asked to close the window: the window waits until the promise the
 * handler returns has settled, then closes, unless it answered false (the
 * window stays). A second close of the user closes it without waiting.
 */
export const onCloseRequested = (bridge, handler) => listenAll(bridge, { [EVENTS.closeRequested]: handler })
