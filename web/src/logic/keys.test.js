import { describe, it, expect } from 'vitest'
import { editorKey, keyAction, isTyping, shortcutText } from './keys.js'

// The window as most rows see it: signed in, an album open in the grid,
// nothing else going on; the active photo is among the visible ones.
const GRID = { signedIn: true, screen: 'album', modal: null, spray: false, marked: 0, view: 'grid', person: null, activeVisible: true }
const press = (key, o = {}) => ({ key, mod: false, shift: false, typing: false, ...o })
const MOD = { mod: true }

describe('keyAction: the key table', () => {
  // [key, press options, state over GRID, action, arg, prevented]
  const rows = [
    ['ArrowRight', {}, {}, 'move', 1, true],
    ['ArrowLeft', {}, {}, 'move', -1, true],
    ['ArrowDown', {}, {}, 'moveRows', 1, true],
    ['ArrowUp', {}, {}, 'moveRows', -1, true],
    ['Enter', {}, {}, 'view', 'loupe', true],
    ['Enter', {}, { view: 'loupe' }, 'view', 'grid', true],
    ['Enter', {}, { view: 'compare' }, 'view', 'loupe', true],
    ['Enter', {}, { view: 'edit' }, 'view', 'loupe', true],
    ['e', {}, {}, 'view', 'loupe', false],
    ['E', { shift: true }, { view: 'loupe' }, 'view', 'grid', false],
    ['g', {}, { view: 'loupe' }, 'view', 'grid', false],
    ['G', {}, { view: 'edit' }, 'view', 'grid', false],
    ['c', {}, {}, 'view', 'compare', false],
    ['C', {}, {}, 'view', 'compare', false],
    ['d', {}, {}, 'view', 'edit', false],
    ['D', {}, {}, 'view', 'edit', false],
    ['a', {}, { view: 'edit' }, 'autoEdit', undefined, false],
    ['A', {}, { view: 'edit' }, 'autoEdit', undefined, false],
    ['p', {}, {}, 'pick', 1, false],
    ['P', {}, {}, 'pick', 1, false],
    ['x', {}, {}, 'pick', -1, false],
    ['X', {}, {}, 'pick', -1, false],
    ['u', {}, {}, 'pick', 0, false],
    ['U', {}, {}, 'pick', 0, false],
    ['s', {}, {}, 'spray', undefined, false],
    ['S', {}, { spray: true }, 'spray', undefined, false],
    [' ', {}, {}, 'toggleActive', undefined, true],
    ['?', { shift: true }, {}, 'modal', 'shortcuts', false],
    ['6', {}, {}, 'color', 'red', false],
    ['7', {}, {}, 'color', 'yellow', false],
    ['8', {}, {}, 'color', 'green', false],
    ['9', {}, {}, 'color', 'blue', false],
    ['f', {}, { view: 'loupe' }, 'event', 'qv:faces', false],
    ['F', {}, {}, 'event', 'qv:faces', false],
    ['z', {}, { view: 'loupe' }, 'event', 'qv:zoom', false],
    ['Z', {}, {}, 'event', 'qv:zoom', false],
    ['0', {}, {}, 'rate', 0, false],
    ['1', {}, {}, 'rate', 1, false],
    ['5', {}, {}, 'rate', 5, false],
    // with the modifier (Command or Control)
    ['k', MOD, {}, 'focusSearch', undefined, true],
    ['K', { mod: true, shift: true }, {}, 'focusSearch', undefined, true],
    ['C', { mod: true, shift: true }, {}, 'copyEdit', undefined, true],
    ['V', { mod: true, shift: true }, {}, 'pasteEdit', undefined, true],
    ['a', MOD, {}, 'markVisible', undefined, true],
    ['A', MOD, {}, 'markVisible', undefined, true],
    ['e', MOD, {}, 'export', undefined, true],
  ]
  it.each(rows)('%j %j in %j: %s %j', (key, o, before, action, arg, prevent) => {
    expect(keyAction(press(key, o), { ...GRID, ...before })).toEqual({ action, arg, prevent })
  })

  // [key, press options, state over GRID]: nothing happens, the browser keeps the key
  const none = [
    ['ArrowDown', {}, { view: 'loupe' }],
    ['ArrowUp', {}, { view: 'compare' }],
    ['a', {}, { view: 'grid' }],
    ['a', {}, { view: 'loupe' }],
    ['b', {}, {}],
    ['Tab', {}, {}],
    ['c', MOD, {}],
    ['v', MOD, {}],
    ['r', MOD, {}],
    ['p', MOD, {}],
    ['5', MOD, {}],
    ['Escape', {}, {}],
  ]
  it.each(none)('%j %j in %j does nothing', (key, o, before) => {
    expect(keyAction(press(key, o), { ...GRID, ...before })).toBeNull()
  })

  it('no key sets purple', () => {
    const colours = [...'0123456789'].map((k) => keyAction(press(k), GRID)).filter((a) => a.action === 'color')
    expect(colours.map((a) => a.arg)).toEqual(['red', 'yellow', 'green', 'blue'])
  })
})

describe('keyAction: where the keys act', () => {
  it('does nothing without a sign-in, not even Escape or the search key', () => {
    const out = { ...GRID, signedIn: false, modal: 'settings' }
    for (const p of [press('Escape'), press('k', MOD), press('p'), press('ArrowRight')]) expect(keyAction(p, out)).toBeNull()
  })

  it('outside the album screen only Escape acts', () => {
    const home = { ...GRID, screen: 'home' }
    for (const k of ['p', 'ArrowRight', ' ', 'Enter', '?', '3']) expect(keyAction(press(k), home)).toBeNull()
    expect(keyAction(press('k', MOD), home)).toBeNull()
    expect(keyAction(press('a', MOD), home)).toBeNull()
    expect(keyAction(press('Escape'), { ...home, modal: 'settings' })).toEqual({ action: 'escape', arg: 'modal', prevent: false })
  })

  it('with a dialog open only Escape and the search key act', () => {
    const open = { ...GRID, modal: 'cull' }
    for (const k of ['p', 'ArrowRight', ' ', 'Enter', '?', '3', 's']) expect(keyAction(press(k), open)).toBeNull()
    expect(keyAction(press('e', MOD), open)).toBeNull()
    expect(keyAction(press('k', MOD), open).action).toBe('focusSearch')
    expect(keyAction(press('Escape'), open).arg).toBe('modal')
  })
})

describe('keyAction: the typing rule', () => {
  it('while typing, the search key still acts and every other key types', () => {
    const typing = { typing: true }
    expect(keyAction(press('k', { mod: true, typing: true }), GRID)).toEqual({ action: 'focusSearch', arg: undefined, prevent: true })
    for (const k of ['p', 'x', '5', '9', ' ', 'Enter', 'ArrowLeft', 'ArrowDown', 's', '?', 'Escape']) {
      expect(keyAction(press(k, typing), { ...GRID, spray: true, marked: 2 })).toBeNull()
    }
    for (const k of ['a', 'e', 'C', 'V']) expect(keyAction(press(k, { mod: true, shift: k === 'C' || k === 'V', typing: true }), GRID)).toBeNull()
  })

  const el = (tagName, o = {}) => ({ tagName, parentElement: null, ...o })
  const inside = (child, parent) => ({ ...child, parentElement: parent })
  it.each([
    ['a text field', el('INPUT'), true],
    ['a search field', el('INPUT', { type: 'search' }), true],
    ['a number field', el('INPUT', { type: 'number' }), true],
    ['a text area', el('TEXTAREA'), true],
    ['an editable element', el('DIV', { isContentEditable: true }), true],
    ['a span inside an editable element', inside(el('SPAN'), el('DIV', { isContentEditable: true })), true],
    ['a button', el('BUTTON'), false],
    ['a range slider', el('INPUT', { type: 'range' }), false],
    ['a checkbox', el('INPUT', { type: 'checkbox' }), false],
    ['the page body', el('BODY'), false],
    ['no element', null, false],
    ['the window', {}, false],
  ])('a press on %s counts as typing: %s', (_, target, typing) => {
    expect(isTyping(target)).toBe(typing)
  })
})

describe('keyAction: the Escape cascade', () => {
  // Each row: the state, and what one press of Escape closes.
  it.each([
    [{ modal: 'export', spray: true, marked: 3, view: 'loupe', person: 'p1' }, 'modal'],
    [{ spray: true, marked: 3, view: 'loupe', person: 'p1' }, 'spray'],
    [{ marked: 3, view: 'loupe', person: 'p1' }, 'marked'],
    [{ view: 'loupe', person: 'p1' }, 'view'],
    [{ view: 'edit' }, 'view'],
    [{ person: 'p1' }, 'person'],
  ])('in %j Escape closes the %s', (before, step) => {
    expect(keyAction(press('Escape'), { ...GRID, ...before })).toEqual({ action: 'escape', arg: step, prevent: false })
  })
})

describe('keyAction: the mark keys act only on what the user sees', () => {
  const HIDDEN = { ...GRID, activeVisible: false }
  // [state over HIDDEN, key, action or null]: the active photo is hidden by a search or a filter
  it.each([
    [{}, 'p', null],
    [{}, 'X', null],
    [{}, 'u', null],
    [{}, '0', null],
    [{}, '4', null],
    [{}, '7', null],
    [{ view: 'compare' }, 'p', null],
    // Space never batch-marks an unseen photo, and the page does not scroll.
    [{}, ' ', { action: 'none', arg: undefined, prevent: true }],
    [{ marked: 2 }, ' ', { action: 'none', arg: undefined, prevent: true }],
    // Batch marks act on the marked photos as always.
    [{ marked: 2 }, 'p', { action: 'pick', arg: 1, prevent: false }],
    [{ marked: 1 }, '3', { action: 'rate', arg: 3, prevent: false }],
    [{ marked: 1 }, '9', { action: 'color', arg: 'blue', prevent: false }],
    // The loupe and the editor show the active photo large, filtered out or not.
    [{ view: 'loupe' }, 'x', { action: 'pick', arg: -1, prevent: false }],
    [{ view: 'loupe' }, ' ', { action: 'toggleActive', arg: undefined, prevent: true }],
    [{ view: 'edit' }, '5', { action: 'rate', arg: 5, prevent: false }],
    // Keys that mark nothing are not concerned.
    [{}, 'ArrowRight', { action: 'move', arg: 1, prevent: true }],
    [{}, 's', { action: 'spray', arg: undefined, prevent: false }],
  ])('in %j, %j gives %j', (over, key, expected) => {
    expect(keyAction(press(key), { ...HIDDEN, ...over })).toEqual(expected)
  })

  it('reads whether the active photo is visible only for a mark key', () => {
    let reads = 0
    const s = { ...GRID, get activeVisible() { reads++; return true } }
    for (const k of ['ArrowRight', 'g', 's', 'Escape']) keyAction(press(k), s)
    keyAction(press('a', MOD), s)
    expect(reads).toBe(0)
    keyAction(press('p'), s)
    expect(reads).toBe(1)
  })
})

describe('editorKey: the editor\'s own keys', () => {
  const key = (k, o = {}) => ({ key: k, mod: false, inControl: false, ...o })
  it.each([
    [key('\\'), {}, 'before'],
    [key('y'), {}, 'split'],
    [key('Y'), {}, 'split'],
    [key('y', { mod: true }), {}, null],
    [key('y', { inControl: true }), {}, null],
    [key('\\', { inControl: true }), {}, null],
    [key('y'), { modal: 'export' }, null],
    [key('\\'), { modal: 'shortcuts' }, null],
    [key('p'), {}, null],
  ])('%j with %j: %j', (press, s, expected) => {
    expect(editorKey(press, { modal: null, ...s })).toBe(expected)
  })
})

describe('shortcutText: a shortcut in the platform\'s words', () => {
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15'
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'
  it.each([
    ['⌘⇧C', LINUX, 'Ctrl+Shift+C'],
    ['⌘⇧V', LINUX, 'Ctrl+Shift+V'],
    ['Exportar (⌘E)', LINUX, 'Exportar (Ctrl+E)'],
    ['use ⌘+clique', LINUX, 'use Ctrl+clique'],
    ['⌘⇧C', undefined, 'Ctrl+Shift+C'],
    ['⌘⇧C', MAC, '⌘⇧C'],
    ['Exportar (⌘E)', MAC, 'Exportar (⌘E)'],
  ])('%j on %j reads %j', (text, userAgent, expected) => {
    expect(shortcutText(text, userAgent)).toBe(expected)
  })
})
