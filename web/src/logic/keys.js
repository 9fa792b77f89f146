// The global keyboard shortcuts as a decision: a key press and a snapshot of
// what the window shows go in, the action to take comes out. The window's key
// handler (app/keyboard.js) carries the action out.
//
// A press is {key, mod, shift, typing}: `key` as the browser names it
// (KeyboardEvent.key), `mod` the Command or Control key held, `typing` the
// press's target lies in a text field. The snapshot is {signedIn, screen,
// modal, spray, marked (count of batch-marked photos), view, person,
// activeVisible (the active photo is among the visible photos; read only for
// the mark keys)}.
//
// The answer is null (nothing happens, the browser keeps the key), or
// {action, arg, prevent}: `prevent` stops the browser's own action, so a
// handled Enter or Space never also presses the button that has focus.

import { isMac } from './account.js'

/** Colours of the digit keys 6 to 9 (no key sets purple). */
export const COLOR_KEYS = Object.freeze({ 6: 'red', 7: 'yellow', 8: 'green', 9: 'blue' })

/** What Escape closes, first that applies. */
function escapeStep(s) {
  if (s.modal != null) return 'modal'
  if (s.spray) return 'spray'
  if (s.marked > 0) return 'marked'
  if (s.view !== 'grid') return 'view'
  if (s.person != null) return 'person'
  return null
}

const act = (action, arg, prevent = false) => ({ action, arg, prevent })

/**
 * Whether the active photo is on screen: among the visible photos, or shown
 * large by the loupe or the editor (which keep showing a photo that a filter
 * has just hidden from the grid).
 */
const activeShown = (s) => s.view === 'loupe' || s.view === 'edit' || !!s.activeVisible

// The keys that mark photos act on the batch-marked photos, else on the
// active one, and on the active one only while the user can see it: a
// search or a filter that hides it leaves it alone.
const MARK_ACTIONS = new Set(['pick', 'rate', 'color'])
function seenOnly(a, s) {
  if (!a) return a
  // Space marks the active photo itself for the batch; an unseen one is not
  // marked, and the press still does not scroll the page.
  if (a.action === 'toggleActive') return activeShown(s) ? a : act('none', undefined, true)
  if (MARK_ACTIONS.has(a.action) && s.marked === 0 && !activeShown(s)) return null
  return a
}

/** Keys with the modifier, compared in lower case. */
function withMod(k, shift) {
  if (shift && k === 'c') return act('copyEdit', undefined, true)
  if (shift && k === 'v') return act('pasteEdit', undefined, true)
  if (k === 'a') return act('markVisible', undefined, true)
  if (k === 'e') return act('export', undefined, true)
  return null
}

/** Keys alone, as the browser names them; a letter counts in either case. */
function plain(key, s) {
  switch (key.length === 1 ? key.toLowerCase() : key) {
    case 'ArrowRight':
      return act('move', 1, true)
    case 'ArrowLeft':
      return act('move', -1, true)
    case 'ArrowDown':
      return s.view === 'grid' ? act('moveRows', 1, true) : null
    case 'ArrowUp':
      return s.view === 'grid' ? act('moveRows', -1, true) : null
    case 'Enter':
    case 'e':
      return act('view', s.view === 'loupe' ? 'grid' : 'loupe', key === 'Enter')
    case 'g':
      return act('view', 'grid')
    case 'c':
      return act('view', 'compare')
    case 'd':
      return act('view', 'edit')
    case 'a':
      return s.view === 'edit' ? act('autoEdit') : null
    case 'p':
      return act('pick', 1)
    case 'x':
      return act('pick', -1)
    case 'u':
      return act('pick', 0)
    case 's':
      return act('spray')
    case ' ':
      return act('toggleActive', undefined, true)
    case '?':
      return act('modal', 'shortcuts')
    case 'f':
      return act('event', 'qv:faces')
    case 'z':
      return act('event', 'qv:zoom')
    default:
      if (key in COLOR_KEYS) return act('color', COLOR_KEYS[key])
      if (/^[0-5]$/.test(key)) return act('rate', Number(key))
      return null
  }
}

/** The action of a key press in the given state of the window, or null. */
export function keyAction(press, s) {
  if (!s.signedIn) return null
  const { key, mod, shift, typing } = press
  if (typeof key !== 'string') return null
  const lower = key.toLowerCase()
  if (mod && lower === 'k' && s.screen === 'album') return act('focusSearch', undefined, true)
  if (typing) return null
  if (key === 'Escape') {
    const step = escapeStep(s)
    return step ? act('escape', step) : null
  }
  if (s.modal != null || s.screen !== 'album') return null
  if (mod) return withMod(lower, shift)
  return seenOnly(plain(key, s), s)
}

/**
 * The editor's own keys: the backslash held shows the photo before its
 * settings ('before'), Y switches the side-by-side split ('split'). A press
 * is {key, mod, inControl}: `inControl` its target is an input control (a
 * text field, a slider, a list), which keeps the key. Like the window's
 * keys, they do nothing while a dialog is open over the editor. Null when
 * the press is not one of them.
 */
export function editorKey({ key, mod, inControl }, s) {
  if (inControl || s.modal != null) return null
  if (key === '\\') return 'before'
  if ((key === 'y' || key === 'Y') && !mod) return 'split'
  return null
}

// Input types that take typed text; a checkbox, a range slider or a button
// that has focus still lets the shortcuts through.
const NOT_TEXT = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit'])

/**
 * Whether a press on this target counts as typing: the target lies inside
 * a text field, a text area or an editable element.
 */
export function isTyping(target) {
  let node = target
  while (node && typeof node === 'object') {
    const tag = typeof node.tagName === 'string' ? node.tagName.toUpperCase() : ''
    if (tag === 'TEXTAREA') return true
    if (tag === 'INPUT') return !NOT_TEXT.has(String(node.type ?? 'text').toLowerCase())
    if (node.isContentEditable === true) return true
    node = node.parentElement ?? null
  }
  return false
}

/**
 * A shortcut written with the Mac's keys ("⌘⇧C", "Exportar (⌘E)",
 * "⌘+clique") in the words of the platform the browser runs on: unchanged
 * on a Mac, "Ctrl+Shift+C", "Exportar (Ctrl+E)", "Ctrl+clique" elsewhere.
 */
export function shortcutText(text, userAgent) {
  if (isMac(userAgent)) return text
  return text.replace(/⌘\+?/g, 'Ctrl+').replace(/⇧\+?/g, 'Shift+')
}
