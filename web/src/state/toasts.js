// Short messages in the corner of the window, each leaving after its lifetime.

export const TOAST_MS = 3200

export function initialState() {
  return { toasts: [] }
}

export function install({ state }) {
  /** Shows a text of kind "info", "warn" or "error" for `ms` milliseconds; answers its id. */
  function toast(text, kind = 'info', ms = TOAST_MS) {
    let id
    do id = Math.random().toString(36).slice(2, 10)
    while (state.toasts.some((t) => t.id === id))
    state.toasts.push({ id, text: String(text), kind })
    setTimeout(() => {
      const i = state.toasts.findIndex((t) => t.id === id)
      if (i >= 0) state.toasts.splice(i, 1)
    }, ms)
    return id
  }

  return { toast }
}
