import { describe, it, expect, vi } from 'vitest'
import { album, apart, photo, profile } from '@/testing'
import { useStoreHarness, make, enter, store } from '@/testing/harness.js'
import { createKeyHandler, gridColumnsIn } from './keyboard.js'

useStoreHarness()

const IDS = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7']

/** A signed-in store with the album of seven photos open in the grid, p2 active; answers the handler. */
async function signedInAlbum({ columns = 3, edits = {} } = {}) {
  make()
  Object.assign(store, edits)
  store.state.session = { provider: 'dravo', profile: profile(), offline: false }
  await enter(album('A', apart(IDS)))
  store.state.activeId = 'p2'
  const doc = new EventTarget()
  const focusSearch = vi.fn()
  const onKey = createKeyHandler(store, { focusSearch, gridColumns: () => columns, document: doc })
  return { onKey, doc, focusSearch }
}

/** A key press as the window delivers it. */
function key(k, { mod = false, shift = false, target = null } = {}) {
  return { key: k, ctrlKey: mod, metaKey: false, shiftKey: shift, target, preventDefault: vi.fn() }
}

const user = (id) => store.photoById.get(id).user
const marked = () => [...store.state.marked]

describe('key handler: what a key press does to the open album', () => {
  // [key, press options, set-up before, check after]
  const rows = [
    ['ArrowRight', {}, () => {}, () => expect(store.state.activeId).toBe('p3')],
    ['ArrowLeft', {}, () => {}, () => expect(store.state.activeId).toBe('p1')],
    ['ArrowDown', {}, () => {}, () => expect(store.state.activeId).toBe('p5')],
    ['ArrowUp', {}, () => (store.state.activeId = 'p7'), () => expect(store.state.activeId).toBe('p4')],
    ['ArrowDown', {}, () => (store.state.activeId = 'p6'), () => expect(store.state.activeId).toBe('p7')],
    ['ArrowDown', {}, () => (store.state.view = 'loupe'), () => expect(store.state.activeId).toBe('p2')],
    ['Enter', {}, () => {}, () => expect(store.state.view).toBe('loupe')],
    ['Enter', {}, () => (store.state.view = 'loupe'), () => expect(store.state.view).toBe('grid')],
    ['d', {}, () => {}, () => expect(store.state.view).toBe('edit')],
    ['p', {}, () => {}, () => expect(user('p2')).toEqual({ pick: 1 })],
    ['x', {}, () => {}, () => expect(user('p2')).toEqual({ pick: -1 })],
    ['u', {}, () => (store.photoById.get('p2').user = { pick: 1 }), () => expect(user('p2')).toEqual({ pick: null })],
    ['4', {}, () => {}, () => expect(user('p2')).toEqual({ rating: 4 })],
    ['0', {}, () => (store.photoById.get('p2').user = { rating: 3 }), () => expect(user('p2')).toEqual({ rating: null })],
    ['7', {}, () => {}, () => expect(user('p2')).toEqual({ color: 'yellow' })],
    ['p', {}, () => ['p4', 'p6'].forEach((id) => store.toggleMarked(id)), () => {
      expect([user('p4'), user('p6'), user('p2')]).toEqual([{ pick: 1 }, { pick: 1 }, {}])
    }],
    [' ', {}, () => {}, () => expect(marked()).toEqual(['p2'])],
    [' ', {}, () => store.toggleMarked('p2'), () => expect(marked()).toEqual([])],
    [' ', {}, () => (store.state.activeId = null), () => expect(marked()).toEqual([])],
    ['s', {}, () => {}, () => expect(store.state.spray).toBe(true)],
    ['S', {}, () => (store.state.spray = true), () => expect(store.state.spray).toBe(false)],
    ['?', {}, () => {}, () => expect(store.state.modal).toBe('shortcuts')],
    ['a', { mod: true }, () => (store.state.search = 'p'), () => expect(marked()).toEqual(store.visible.map((p) => p.id))],
    ['a', {}, () => {}, () => expect(marked()).toEqual([])],
  ]
  it.each(rows)('%j %j', async (k, o, before, after) => {
    const { onKey } = await signedInAlbum()
    before()
    onKey(key(k, o))
    after()
  })

  it('the arrows and Space are prevented; letters and digits are not', async () => {
    const { onKey } = await signedInAlbum()
    for (const [k, prevented] of [['ArrowRight', true], ['ArrowDown', true], [' ', true], ['p', false], ['3', false]]) {
      const e = key(k)
      onKey(e)
      expect(e.preventDefault).toHaveBeenCalledTimes(prevented ? 1 : 0)
    }
  })

  it('a handled Enter is prevented, so it never also presses the focused button', async () => {
    const { onKey } = await signedInAlbum()
    const e = key('Enter', { target: { tagName: 'BUTTON', parentElement: null } })
    onKey(e)
    expect(e.preventDefault).toHaveBeenCalledOnce()
    expect(store.state.view).toBe('loupe')
    // An Enter the handler leaves alone (a dialog is open) keeps its default.
    store.state.modal = 'settings'
    const kept = key('Enter')
    onKey(kept)
    expect(kept.preventDefault).not.toHaveBeenCalled()
    expect(store.state.view).toBe('loupe')
  })

  it('a handled key on a focused drop-down list is prevented, so the list keeps its choice', async () => {
    const { onKey } = await signedInAlbum()
    const list = { tagName: 'SELECT', parentElement: null }
    const e = key('p', { target: list })
    onKey(e)
    expect(e.preventDefault).toHaveBeenCalledOnce()
    expect(user('p2')).toEqual({ pick: 1 })
    // A key the handler leaves alone still moves the list.
    const free = key('q', { target: list })
    onKey(free)
    expect(free.preventDefault).not.toHaveBeenCalled()
  })

  it('"f" and "z" tell the loupe to switch its face boxes and its zoom', async () => {
    const { onKey, doc } = await signedInAlbum()
    const seen = []
    for (const name of ['qv:faces', 'qv:zoom']) doc.addEventListener(name, (e) => seen.push(e.type))
    store.state.view = 'loupe'
    onKey(key('f'))
    onKey(key('Z', { shift: true }))
    expect(seen).toEqual(['qv:faces', 'qv:zoom'])
  })

  it('the modifier with "e" opens the export only when some photo is finally selected', async () => {
    const { onKey } = await signedInAlbum()
    expect(store.finalSelection.length).toBeGreaterThan(0)
    const e = key('e', { mod: true })
    onKey(e)
    expect(store.state.modal).toBe('export')
    expect(e.preventDefault).toHaveBeenCalled()
    store.state.modal = null
    for (const id of IDS) store.photoById.get(id).user = { pick: -1 }
    expect(store.finalSelection).toEqual([])
    const none = key('e', { mod: true })
    onKey(none)
    expect(store.state.modal).toBeNull()
    expect(none.preventDefault).toHaveBeenCalled()
  })

  it('the modifier with "k" focuses the search, also while typing in it', async () => {
    const { onKey, focusSearch } = await signedInAlbum()
    const input = { tagName: 'INPUT', type: 'text', parentElement: null }
    const e = key('k', { mod: true, target: input })
    onKey(e)
    expect(focusSearch).toHaveBeenCalledOnce()
    expect(e.preventDefault).toHaveBeenCalled()
    // Every other key types into the field.
    onKey(key('p', { target: input }))
    onKey(key(' ', { target: input }))
    expect(user('p2')).toEqual({})
    expect(marked()).toEqual([])
  })

  it('copy, paste and the automatic edit go to the edit actions', async () => {
    const edits = { copyEdit: vi.fn(), pasteEdit: vi.fn(), autoEdit: vi.fn() }
    const { onKey } = await signedInAlbum({ edits })
    onKey(key('C', { mod: true, shift: true }))
    onKey(key('V', { mod: true, shift: true }))
    onKey(key('a'))
    expect(edits.autoEdit).not.toHaveBeenCalled()
    store.state.view = 'edit'
    store.toggleMarked('p5')
    store.toggleMarked('p3')
    onKey(key('a'))
    expect(edits.copyEdit).toHaveBeenCalledOnce()
    expect(edits.pasteEdit).toHaveBeenCalledOnce()
    expect(edits.autoEdit).toHaveBeenCalledWith(['p5', 'p3'])
  })

  it('without a sign-in no key does anything', async () => {
    const { onKey } = await signedInAlbum()
    store.state.session = null
    store.state.modal = 'settings'
    for (const k of ['Escape', 'p', 'ArrowRight', ' ']) onKey(key(k))
    expect(store.state.modal).toBe('settings')
    expect(store.state.activeId).toBe('p2')
    expect(user('p2')).toEqual({})
  })

  it('with a dialog open the album keys do nothing', async () => {
    const { onKey } = await signedInAlbum()
    store.state.modal = 'cull'
    for (const k of ['p', '5', 'ArrowRight', ' ', 's', 'Enter']) onKey(key(k))
    onKey(key('a', { mod: true }))
    expect([store.state.activeId, user('p2'), marked(), store.state.spray, store.state.view]).toEqual(['p2', {}, [], false, 'grid'])
  })

  it('with the active photo hidden by a search and no batch marks, the mark keys leave it alone', async () => {
    const { onKey } = await signedInAlbum()
    store.state.search = 'p3'
    for (const k of ['p', 'x', '4', '7', ' ']) onKey(key(k))
    expect([user('p2'), marked()]).toEqual([{}, []])
    // Batch marks still take the keys, and the loupe shows the active photo.
    store.toggleMarked('p3')
    onKey(key('p'))
    expect([user('p3'), user('p2')]).toEqual([{ pick: 1 }, {}])
    store.state.marked = new Set()
    store.state.view = 'loupe'
    onKey(key('x'))
    expect(user('p2')).toEqual({ pick: -1 })
  })

  it('a photo folded behind the card of its stack is not hidden: the mark keys act on it', async () => {
    make()
    store.state.session = { provider: 'dravo', profile: profile(), offline: false }
    const sharp = { ...photo('s').metrics, sharpness: 300 }
    await enter(album('B', [photo('s1', { capturedAt: 10, metrics: sharp }), photo('s2', { capturedAt: 11 }), photo('s3', { capturedAt: 12 })]))
    store.state.activeId = 's3'
    expect(store.visible.map((p) => p.id)).toEqual(['s1'])
    createKeyHandler(store)(key('p'))
    expect(user('s3')).toEqual({ pick: 1 })
  })

  it('the modifier with "a" adds the visible photos to the batch and keeps the marks of hidden ones', async () => {
    const { onKey } = await signedInAlbum()
    store.toggleMarked('p6')
    store.toggleMarked('p1')
    store.state.search = 'p1'
    onKey(key('a', { mod: true }))
    expect(marked()).toEqual(['p6', 'p1'])
    store.state.search = ''
    onKey(key('a', { mod: true }))
    expect(marked()).toEqual(['p6', 'p1', 'p2', 'p3', 'p4', 'p5', 'p7'])
  })

  it('marks reach the native side in one save', async () => {
    const { onKey } = await signedInAlbum()
    onKey(key('p'))
    onKey(key('ArrowRight'))
    onKey(key('5'))
    await vi.advanceTimersByTimeAsync(500)
    const [save] = store.bridge.of('update_photos')
    expect(save.args).toEqual({ id: 'A', patches: [{ id: 'p2', user: { pick: 1 } }, { id: 'p3', user: { rating: 5 } }] })
  })
})

describe('key handler: the Escape cascade', () => {
  it('closes, one per press, the dialog, spray mode, the batch marks, the view and the person filter', async () => {
    const { onKey } = await signedInAlbum()
    const { state } = store
    const closed = store.openSettings()
    Object.assign(state, { spray: true, view: 'loupe', person: 'someone' })
    store.toggleMarked('p1')
    const snap = () => [state.modal, state.spray, state.marked.size, state.view, state.person]
    const seen = [snap()]
    for (let i = 0; i < 6; i++) {
      onKey(key('Escape'))
      seen.push(snap())
    }
    expect(seen).toEqual([
      ['settings', true, 1, 'loupe', 'someone'],
      [null, true, 1, 'loupe', 'someone'],
      [null, false, 1, 'loupe', 'someone'],
      [null, false, 0, 'loupe', 'someone'],
      [null, false, 0, 'grid', 'someone'],
      [null, false, 0, 'grid', null],
      [null, false, 0, 'grid', null],
    ])
    await expect(closed).resolves.toBeNull()
  })

  it('closes a dialog on the album list too', async () => {
    const { onKey } = await signedInAlbum()
    store.goHome()
    store.openShortcuts()
    onKey(key('Escape'))
    expect(store.state.modal).toBeNull()
  })
})

describe('gridColumnsIn', () => {
  const doc = (value) => ({ querySelector: () => (value === undefined ? null : { getAttribute: () => value }) })
  it.each([
    ['4', 4],
    ['1', 1],
    [undefined, 1],
    ['', 1],
    ['0', 1],
    ['many', 1],
  ])('a grid that says %j columns counts %d', (value, n) => {
    expect(gridColumnsIn(doc(value))).toBe(n)
  })
})
