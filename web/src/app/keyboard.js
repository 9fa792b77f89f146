// The window's key handler: decides with logic/keys.js and acts on the store.

import { keyAction, isTyping } from '@/logic/keys.js'

/**
 * Makes the handler of every key press on the window. env:
 * `focusSearch()` (the top bar's), `gridColumns()` (the columns the grid
 * shows now; 1 without a grid) and `document` (where "qv:faces" and
 * "qv:zoom" are sent).
 */
export function createKeyHandler(store, { focusSearch = () => {}, gridColumns = () => 1, document: doc = globalThis.document } = {}) {
  const { state } = store

  const escape = {
    modal: () => store.closeDialog(),
    spray: () => (state.spray = false),
    marked: () => (state.marked = new Set()),
    view: () => (state.view = 'grid'),
    person: () => (state.person = null),
  }

  const actions = {
    focusSearch: () => focusSearch(),
    escape: (step) => escape[step](),
    copyEdit: () => store.copyEdit?.(),
    pasteEdit: () => store.pasteEdit?.(),
    // The visible photos join the batch; marks on photos that a filter or a
    // search hides now stay.
    markVisible: () => (state.marked = new Set([...state.marked, ...store.visible.map((p) => p.id)])),
    export: () => {
      if (store.chosenCount > 0) store.openExport()
    },
    move: (step) => store.move(step),
    moveRows: (dir) => store.move(dir * Math.max(1, Math.floor(gridColumns()) || 1)),
    view: (view) => (state.view = view),
    autoEdit: () => store.autoEdit?.(store.targets()),
    pick: (value) => store.pick(value),
    spray: () => (state.spray = !state.spray),
    toggleActive: () => {
      if (store.active) store.toggleMarked(store.active.id)
    },
    modal: (name) => store.openDialog(name),
    event: (name) => doc?.dispatchEvent(new Event(name)),
    color: (c) => store.color(c),
    rate: (n) => store.rate(n),
    none: () => {},
  }

  const snapshot = () => ({
    signedIn: state.session != null,
    screen: state.screen,
    modal: state.modal,
    spray: state.spray,
    marked: state.marked.size,
    view: state.view,
    person: state.person,
    // Read only by the keys that mark the active photo. A photo folded
    // behind the card of its stack is found at the card's place.
    get activeVisible() {
      return store.activeIndex >= 0
    },
  })

  return function onKeyDown(event) {
    const press = {
      key: event.key,
      mod: !!(event.metaKey || event.ctrlKey),
      shift: !!event.shiftKey,
      typing: isTyping(event.target),
    }
    const a = keyAction(press, snapshot())
    if (!a) return
    // A drop-down list that has focus (the editor's profile list) would also
    // take a handled letter as a jump to the choice it begins: P would pick
    // the photo and switch the list to "P&B".
    if (a.prevent || isChoiceList(event.target)) event.preventDefault()
    actions[a.action](a.arg)
  }
}

const isChoiceList = (target) => typeof target?.tagName === 'string' && target.tagName.toUpperCase() === 'SELECT'

/** The number of columns of the photo grid on the page (its data-grid-columns), 1 when none is shown. */
export function gridColumnsIn(doc = globalThis.document) {
  const n = Number(doc?.querySelector?.('[data-grid-columns]')?.getAttribute('data-grid-columns'))
  return Number.isFinite(n) && n >= 1 ? n : 1
}
