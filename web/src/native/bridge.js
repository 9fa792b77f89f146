// The one module that knows the desktop shell's page API (window.__QUORVEL__).
// Everything else calls native commands (commands.js) and listens to native
// events (events.js) through the bridge made here.

import { inject } from 'vue'

/** Injection key of the application's bridge (provided by main.js). */
export const BRIDGE_KEY = Symbol('quorvel.bridge')

/** Rejection text when the page runs outside the desktop app. */
export const NO_SHELL = 'Ponte nativa indisponível: abra o Quorvel pelo aplicativo.'

/** The text of a rejection: the shell rejects with plain strings. */
export function errorText(err) {
  if (typeof err === 'string') return err
  if (err && typeof err.message === 'string') return err.message
  return String(err)
}

const toBytes = (answer) =>
  answer instanceof Uint8Array
    ? answer
    : answer instanceof ArrayBuffer
      ? new Uint8Array(answer)
      : ArrayBuffer.isView(answer)
        ? new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength)
        : Uint8Array.from(answer ?? [])

/**
 * A bridge over the page API that `getHost` returns (looked up at each call,
 * so a shell that installs it late is still found).
 */
export function createBridge(getHost = () => globalThis.__QUORVEL__) {
  const host = () => getHost() ?? null

  /** Calls a method of the page API; its rejection arrives as a plain text. */
  async function call(method, a, b) {
    const h = host()
    if (!h) throw NO_SHELL
    try {
      return await h[method](a, b)
    } catch (err) {
      throw errorText(err)
    }
  }

  const invoke = (cmd, args) => call('invoke', cmd, args)
  const plugin = (name, args) => call('plugin', name, args)

  async function listen(event, handler) {
    const h = host()
    if (!h) throw NO_SHELL
    return h.listen(event, handler)
  }

  /** URL of the local-file scheme for a path; empty for no path or outside the app. */
  function fileSrc(path) {
    if (!path) return ''
    const h = host()
    return h ? h.fileSrc(path) : ''
  }

  /** Raw bytes of a file under the cache folder. */
  async function readCached(path) {
    return toBytes(await invoke('read_cached', { path }))
  }

  /** Decodes a cached image into an image bitmap. */
  async function loadBitmap(path) {
    const bytes = await readCached(path)
    return createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }))
  }

  return { invoke, listen, plugin, fileSrc, readCached, loadBitmap, available: () => !!host() }
}

export const bridge = createBridge()

/** The bridge provided to the component tree; the shared one when none was provided. */
export function useBridge() {
  return inject(BRIDGE_KEY, bridge)
}
