import { describe, it, expect, vi } from 'vitest'
import { album, apart, edit, face, photo, settle, fakeMaskBuilder } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'
import { BUILTIN_PRESETS, DEFAULT_EDIT, TONAL } from '@/logic/develop/model.js'
import { newPresetId } from './edits.js'

useStoreHarness()

const lm = Array.from({ length: 136 }, () => 0.5)
const withFace = (id, o = {}) => photo(id, { faces: [face({ w: 0.2, landmarks: lm })], ...o })
const toasts = () => store.state.toasts.map((t) => [t.text, t.kind])
const editOf = (id) => store.photoById.get(id).edit
const TONAL_ZERO = { ...Object.fromEntries(TONAL.map((k) => [k, 0])), grayscale: false }
const sentPatches = () => bridge.of('update_photos').flatMap((c) => c.args.patches)

describe('setting values', () => {
  it('lays a partial change over the neutral edit and sends ten marked photos together after 400 ms', async () => {
    make()
    const ids = 'abcdefghij'.split('')
    await enter(album('A', apart(ids)))
    store.photoById.get('c').edit = edit({ shadows: 20, aspect: 1 })
    store.state.marked = new Set(ids)
    expect(store.editTargets()).toEqual(ids)
    expect(store.setEdit(store.editTargets(), { contrast: 30, preset: null })).toBe(10)
    expect(editOf('a')).toEqual({ ...DEFAULT_EDIT, contrast: 30 })
    expect(editOf('c')).toEqual({ ...DEFAULT_EDIT, shadows: 20, aspect: 1, contrast: 30 })
    await vi.advanceTimersByTimeAsync(399)
    expect(bridge.of('update_photos')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    const calls = bridge.of('update_photos')
    expect(calls).toHaveLength(1)
    expect(calls[0].args.patches.map((p) => p.id)).toEqual(ids)
    expect(calls[0].args.patches[0]).toEqual({ id: 'a', edit: { ...DEFAULT_EDIT, contrast: 30 } })
  })

  it('each movement within 400 ms of the last moves the save on; the last value is sent', async () => {
    make()
    await enter(album('A', apart(['a'])))
    for (let v = 1; v <= 5; v++) {
      store.setEdit(['a'], { exposure: v / 10 })
      await vi.advanceTimersByTimeAsync(300)
    }
    expect(bridge.of('update_photos')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(100)
    expect(sentPatches()).toEqual([{ id: 'a', edit: { ...DEFAULT_EDIT, exposure: 0.5 } }])
  })

  it('hands a function a copy of the settings (the neutral edit for none) and skips ids not in the album', async () => {
    make()
    await enter(album('A', apart(['a'])))
    const seen = []
    const n = store.setEdit(['a', 'zz'], (E) => {
      seen.push(E)
      E.temp = 12
      return E
    })
    expect(n).toBe(1)
    expect(seen).toEqual([{ ...DEFAULT_EDIT, temp: 12 }])
    expect(Object.isFrozen(DEFAULT_EDIT) && DEFAULT_EDIT.temp).toBe(0)
    expect(editOf('a').temp).toBe(12)
  })

  it('a retouch amount on a photo without a mask starts one mask job, joined by later movements', async () => {
    let release
    const builder = fakeMaskBuilder(() => new Promise((r) => (release = r)))
    make({}, { maskBuilder: builder })
    bridge.auto.save_mask = ({ photoId }) => ({ mask: `/cache/${photoId}_m.png`, editedThumb: null })
    await enter(album('A', [withFace('a'), withFace('b', { mask: '/cache/b_m.png' })]))
    store.setEdit(['a', 'b'], { skin: 10 })
    await settle()
    store.setEdit(['a', 'b'], { skin: 20 })
    await settle()
    expect(builder.built).toEqual(['a'])
    release(Uint8Array.of(1, 2))
    await vi.advanceTimersByTimeAsync(0)
    await settle()
    expect(bridge.of('save_mask').map((c) => c.args.photoId)).toEqual(['a'])
    expect(store.photoById.get('a').mask).toBe('/cache/a_m.png')
    store.setEdit(['a'], { skin: 30 })
    await settle()
    expect(builder.built).toEqual(['a'])
  })

  it('schedules a save even when no photo changed', async () => {
    make()
    await enter(album('A', apart(['a'])))
    store.setUser(['a'], { rating: 3 })
    store.setEdit(['zz'], { contrast: 5 }, 0)
    await vi.advanceTimersByTimeAsync(0)
    expect(sentPatches()).toEqual([{ id: 'a', user: { rating: 3 } }])
  })
})

describe('resetting', () => {
  it('removes the settings and edited thumbnail at once and keeps the mask', async () => {
    make()
    await enter(
      album('A', [
        photo('a', { edit: edit({ contrast: 20 }), editedThumb: '/cache/a_e1.jpg', mask: '/cache/a_m.png' }),
        photo('b'),
      ]),
    )
    store.setEdit(['a'], { contrast: 40 })
    store.resetEdit(['a', 'zz'])
    expect(store.photoById.get('a')).toMatchObject({ edit: null, editedThumb: null, mask: '/cache/a_m.png' })
    await vi.advanceTimersByTimeAsync(0)
    expect(sentPatches()).toEqual([{ id: 'a', clearEdit: true }])
  })
})

describe('profiles over settings', () => {
  const vibrante = BUILTIN_PRESETS.find((p) => p.id === 'vibrante')
  const pb = BUILTIN_PRESETS.find((p) => p.id === 'pb')
  it.each([
    [
      'replaces manual settings, keeping crop and straightening',
      edit({ exposure: 1, contrast: 50, aspect: 0.8, angle: 3 }),
      vibrante,
      { contrast: 15, vibrance: 25, clarity: 10, aspect: 0.8, angle: 3, preset: 'vibrante', auto: false },
    ],
    [
      'adds to an automatic edit, clamping at the range',
      edit({ exposure: 0.4, contrast: 95, auto: true }),
      vibrante,
      { exposure: 0.4, contrast: 100, vibrance: 25, clarity: 10, preset: 'vibrante', auto: true },
    ],
    [
      'takes the first profile out of an automatic edit before adding the second',
      edit({ exposure: 0.4, contrast: 25, vibrance: 30, clarity: 10, auto: true, preset: 'vibrante', aspect: 1 }),
      pb,
      { exposure: 0.4, contrast: 35, vibrance: 5, clarity: 15, grayscale: true, preset: 'pb', auto: true, aspect: 1 },
    ],
    [
      'takes a user profile out the same way',
      edit({ temp: 30, auto: true, preset: 'u1' }),
      vibrante,
      { temp: 10, contrast: 15, vibrance: 25, clarity: 10, preset: 'vibrante', auto: true },
    ],
    ['gives a photo without settings the profile alone', null, pb, { contrast: 25, clarity: 15, grayscale: true, preset: 'pb' }],
  ])('%s', async (_, before, profile, expected) => {
    make()
    await enter(album('A', [photo('a', { edit: before })]))
    store.state.presets = [{ id: 'u1', name: 'Meu', edit: { temp: 20 } }]
    store.applyPreset(['a'], profile)
    expect(editOf('a')).toEqual({ ...DEFAULT_EDIT, ...expected })
    await vi.advanceTimersByTimeAsync(0)
    expect(bridge.of('update_photos')).toHaveLength(1)
  })

  it('lists the built-in profiles before the user\'s', async () => {
    make()
    store.state.presets = [{ id: 'u1', name: 'Meu', edit: {} }]
    expect(store.allPresets.map((p) => p.id)).toEqual([...BUILTIN_PRESETS.map((p) => p.id), 'u1'])
  })
})

describe('copying and pasting', () => {
  it('says so when there is nothing to copy or paste', async () => {
    make()
    await enter(album('A', apart(['a'])))
    store.pasteEdit()
    store.copyEdit()
    expect(toasts()).toEqual([
      ['Nada copiado ainda.', 'info'],
      ['Esta foto não tem ajustes para copiar.', 'info'],
    ])
    expect(store.state.clipboard).toBeNull()
  })

  it('pastes the tonal settings onto the targets at once; each keeps its crop, straightening and automatic flag', async () => {
    make()
    await enter(
      album('A', [
        photo('a', { edit: edit({ exposure: 0.5, grayscale: true, aspect: 1, angle: 4, auto: true, preset: 'pb' }) }),
        photo('b', { edit: edit({ contrast: 10, aspect: 0.8, angle: -2, auto: true, preset: 'quente' }) }),
        photo('c'),
      ]),
    )
    store.copyEdit()
    expect(store.state.clipboard).toEqual({ ...TONAL_ZERO, exposure: 0.5, grayscale: true })
    store.state.marked = new Set(['b', 'c'])
    store.pasteEdit()
    expect(editOf('b')).toEqual({ ...DEFAULT_EDIT, exposure: 0.5, grayscale: true, aspect: 0.8, angle: -2, auto: true, preset: null })
    expect(editOf('c')).toEqual({ ...DEFAULT_EDIT, exposure: 0.5, grayscale: true })
    store.pasteEdit(['a'])
    expect(toasts()).toEqual([
      ['Ajustes copiados.', 'info'],
      ['Ajustes colados em 2 fotos.', 'info'],
      ['Ajustes colados.', 'info'],
    ])
    await vi.advanceTimersByTimeAsync(0)
    expect(sentPatches().map((p) => p.id)).toEqual(['b', 'c', 'a'])
  })

  it('syncs the active photo\'s settings onto the other chosen photos only', async () => {
    make()
    const list = apart(['a', 'b', 'c', 'd'])
    list[0].user = { pick: -1 }
    list[0].edit = edit({ vibrance: 20, aspect: 1, auto: true, preset: 'quente' })
    list[1].user = { pick: 1 }
    list[1].edit = edit({ aspect: 1.5, angle: 2, auto: true })
    list[2].user = { pick: 1 }
    list[3].user = { pick: -1 }
    await enter(album('A', list))
    store.state.marked = new Set(['d'])
    expect(store.finalSelection.map((p) => p.id)).toEqual(['b', 'c'])
    expect(store.syncSelected()).toBe(2)
    expect(editOf('b')).toEqual({ ...DEFAULT_EDIT, vibrance: 20, aspect: 1.5, angle: 2, preset: 'quente', auto: false })
    expect(editOf('c')).toEqual({ ...DEFAULT_EDIT, vibrance: 20, preset: 'quente' })
    expect(editOf('d')).toBeNull()
    await vi.advanceTimersByTimeAsync(0)
    expect(sentPatches().map((p) => p.id)).toEqual(['b', 'c'])
  })
})

describe('automatic edit', () => {
  const answerFor = (ids) => Object.fromEntries(ids.map((id) => [id, edit({ exposure: 0.3, contrast: 8, temp: -4 })]))

  async function setUp(photos, { builder } = {}) {
    make({}, builder ? { maskBuilder: builder } : {})
    bridge.auto.save_mask = ({ photoId }) => ({ mask: `/cache/${photoId}_m.png`, editedThumb: null })
    await enter(album('A', photos))
    bridge.calls.length = 0
  }

  it('maps the faces of four photos in one group, sends, asks, applies and sends again, in that order', async () => {
    await setUp([withFace('a'), withFace('b'), withFace('c'), withFace('d'), photo('e', { edit: edit({ aspect: 1, angle: 5 }) })])
    store.setUser(['e'], { pick: 1 })
    const ids = ['a', 'b', 'c', 'd', 'e']
    const done = store.autoEdit(ids)
    expect(store.state.editing).toBe(true)
    await settle(60)
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['update_photos', 'save_mask', 'save_mask', 'save_mask', 'save_mask', 'auto_edit'])
    expect(bridge.of('auto_edit')[0].args).toEqual({ id: 'A', photoIds: ids })
    bridge.of('auto_edit')[0].resolve(answerFor(['a', 'e'])) // fewer answers than photos asked
    await done
    expect(bridge.calls.at(-1).cmd).toBe('update_photos')
    expect(bridge.calls.at(-1).args.patches.map((p) => p.id)).toEqual(['a', 'e'])
    expect(editOf('a')).toEqual({ ...DEFAULT_EDIT, exposure: 0.3, contrast: 8, temp: -4, auto: true })
    expect(editOf('e')).toEqual({ ...DEFAULT_EDIT, exposure: 0.3, contrast: 8, temp: -4, aspect: 1, angle: 5, auto: true })
    expect(editOf('b')).toBeNull()
    expect(toasts()).toEqual([
      ['Mapeando rostos de 4 fotos…', 'info'],
      ['5 fotos editadas automaticamente.', 'info'],
    ])
    expect(store.state.editing).toBe(false)
  })

  it('makes masks four photos at a time, one group after another', async () => {
    const waiting = []
    const builder = fakeMaskBuilder(() => new Promise((r) => waiting.push(r)))
    const ids = ['a', 'b', 'c', 'd', 'e', 'f']
    await setUp(ids.map((id) => withFace(id)), { builder })
    const done = store.autoEdit(ids)
    await settle()
    expect(builder.built).toEqual(['a', 'b', 'c', 'd'])
    for (const r of waiting.splice(0)) r(Uint8Array.of(1))
    await settle(60)
    expect(builder.built).toEqual(ids)
    expect(bridge.of('auto_edit')).toHaveLength(0)
    for (const r of waiting.splice(0)) r(Uint8Array.of(1))
    await settle(60)
    expect(bridge.of('auto_edit')).toHaveLength(1)
    bridge.of('auto_edit')[0].resolve({})
    await done
  })

  it('with three photos with faces shows no mapping toast; one photo asked reads "aplicada"', async () => {
    await setUp([withFace('a'), withFace('b'), withFace('c')])
    bridge.auto.auto_edit = () => ({})
    await store.autoEdit(['a', 'b', 'c'])
    expect(toasts()).toEqual([['3 fotos editadas automaticamente.', 'info']])
    store.state.toasts.length = 0
    await store.autoEdit(['a'])
    expect(toasts()).toEqual([['Edição automática aplicada.', 'info']])
  })

  it('lays the chosen profile over the answer, clamping, and keeps the crop', async () => {
    await setUp([photo('a', { edit: edit({ aspect: 0.8, contrast: 40, preset: 'filme' }) })])
    bridge.auto.auto_edit = () => ({ a: edit({ temp: 90, vibrance: 5, preset: 'x', auto: false }) })
    await store.autoEdit(['a'], 'quente')
    expect(editOf('a')).toEqual({ ...DEFAULT_EDIT, temp: 100, vibrance: 15, shadows: 8, aspect: 0.8, preset: 'quente', auto: true })
    await store.autoEdit(['a'], 'no-such-profile')
    expect(editOf('a')).toMatchObject({ temp: 90, vibrance: 5, shadows: 0, preset: null, auto: true, aspect: 0.8 })
  })

  it('a refused auto_edit changes nothing and ends with its toast; the masks made stay', async () => {
    await setUp([withFace('a', { edit: edit({ contrast: 5 }) })])
    bridge.auto.auto_edit = () => {
      throw 'foto ilegível'
    }
    await store.autoEdit(['a'])
    expect(editOf('a')).toEqual(edit({ contrast: 5 }))
    expect(store.photoById.get('a').mask).toBe('/cache/a_m.png')
    expect(toasts()).toEqual([['Falha na edição automática: foto ilegível', 'error']])
    expect(store.state.editing).toBe(false)
  })

  it('does nothing without ids or without an open album', async () => {
    make()
    await store.autoEdit(['a'])
    await enter(album('A', apart(['a'])))
    await store.autoEdit([])
    expect(bridge.of('auto_edit')).toEqual([])
    expect(store.state.editing).toBe(false)
  })

  it.each([
    ['another album was opened', () => enter(album('B', apart(['a'])))],
    ['the album was left for the album list', async () => {
      store.goHome()
      await settle()
    }],
    ['the album was left and opened again', async () => {
      store.goHome()
      await enter(album('A', apart(['a'])))
    }],
  ])('an answer that arrives after %s changes nothing and says nothing; the edit ends', async (_, leave) => {
    await setUp(apart(['a', 'b']))
    const done = store.autoEdit(['a', 'b'])
    await settle()
    const [asked] = bridge.of('auto_edit')
    await leave()
    bridge.calls.length = 0
    store.state.toasts.length = 0
    expect(store.state.editing).toBe(true)
    asked.resolve(answerFor(['a', 'b']))
    await done
    await vi.advanceTimersByTimeAsync(1000)
    expect(store.photoById.get('a')?.edit ?? null).toBeNull()
    expect(bridge.of('update_photos')).toEqual([])
    expect(toasts()).toEqual([])
    expect(store.state.editing).toBe(false)
  })

  it('an album left while the faces are mapped is not asked for settings', async () => {
    const waiting = []
    await setUp([withFace('a'), withFace('b')], { builder: fakeMaskBuilder(() => new Promise((r) => waiting.push(r))) })
    const done = store.autoEdit(['a', 'b'])
    await settle()
    store.goHome()
    for (const r of waiting.splice(0)) r(Uint8Array.of(1))
    await done
    await settle(60)
    expect(bridge.of('auto_edit')).toEqual([])
    expect(toasts().filter(([, kind]) => kind === 'info')).toEqual([])
    expect(store.state.editing).toBe(false)
  })
})

describe('the user\'s profiles', () => {
  // A store whose stored profiles are `stored` (list_presets answers them).
  async function withStored(stored = [], photos = [photo('a', { edit: edit({ contrast: 12 }) })]) {
    make()
    bridge.auto.list_presets = () => stored
    await enter(album('A', photos))
  }

  it('loads them, and has none when the list cannot be read', async () => {
    make()
    bridge.auto.list_presets = () => [{ id: 'u1', name: 'Meu', edit: edit({ temp: 5 }) }]
    await store.loadPresets()
    expect(store.state.presets.map((p) => p.id)).toEqual(['u1'])
    bridge.auto.list_presets = () => {
      throw 'sem acesso'
    }
    await store.loadPresets()
    expect(store.state.presets).toEqual([])
    expect(toasts()).toEqual([['sem acesso', 'error']])
  })

  it('saves the active photo\'s tonal settings under the trimmed name, and says so once stored', async () => {
    await withStored([], [photo('a', { edit: edit({ contrast: 12, aspect: 1, auto: true, preset: 'pb' }) })])
    vi.setSystemTime(1_700_000_000_000)
    await store.loadPresets()
    const saving = store.savePresetFromActive('  Casamento  ')
    await settle()
    expect(toasts()).toEqual([])
    const call = bridge.of('save_presets')[0]
    const expected = { id: 'u' + (1_700_000_000_000).toString(36), name: 'Casamento', edit: { ...TONAL_ZERO, contrast: 12 } }
    expect(call.args.presets).toEqual([expected])
    call.resolve(null)
    await saving
    expect(toasts()).toEqual([['Perfil "Casamento" salvo.', 'info']])
  })

  it('a refused save shows its error and no saved toast, and keeps the profile listed', async () => {
    await withStored()
    bridge.auto.save_presets = () => {
      throw 'disco cheio'
    }
    await store.loadPresets()
    await store.savePresetFromActive('Meu')
    expect(toasts()).toEqual([['disco cheio', 'error']])
    expect(store.state.presets.map((p) => p.name)).toEqual(['Meu'])
  })

  it.each([
    ['a name of blanks', 'a', '   '],
    ['a photo without settings', 'b', 'Meu'],
  ])('saves nothing for %s', async (_, active, name) => {
    await withStored([], [photo('a', { edit: edit({ contrast: 12 }) }), photo('b')])
    store.state.activeId = active
    expect(await store.savePresetFromActive(name)).toBeNull()
    expect(bridge.of('save_presets')).toEqual([])
    expect(bridge.of('list_presets')).toEqual([])
    expect(store.state.presets).toEqual([])
  })

  it('two profiles saved in the same millisecond get their own ids; deleting one keeps the other', async () => {
    await withStored()
    bridge.auto.save_presets = () => null
    vi.setSystemTime(1_700_000_000_000)
    await store.loadPresets()
    const one = await store.savePresetFromActive('Um')
    const two = await store.savePresetFromActive('Dois')
    expect(one.id).not.toBe(two.id)
    await store.deletePreset(one.id)
    expect(store.state.presets.map((p) => p.name)).toEqual(['Dois'])
    expect(bridge.of('save_presets').at(-1).args.presets.map((p) => p.name)).toEqual(['Dois'])
    expect(bridge.of('save_presets').flatMap((c) => c.args.presets).some((p) => p.builtin)).toBe(false)
  })

  it('a refused delete shows its error and keeps the profile out of the list', async () => {
    await withStored([{ id: 'u1', name: 'Um', edit: {} }, { id: 'u2', name: 'Dois', edit: {} }])
    await store.loadPresets()
    bridge.auto.save_presets = () => {
      throw 'sem espaço'
    }
    await store.deletePreset('u1')
    expect(store.state.presets.map((p) => p.id)).toEqual(['u2'])
    expect(toasts()).toEqual([['sem espaço', 'error']])
  })

  describe('after a failed load', () => {
    const STORED = [{ id: 'u1', name: 'Um', edit: edit({ temp: 5 }) }, { id: 'u2', name: 'Dois', edit: edit({ tint: 3 }) }]
    async function failedLoad() {
      await withStored()
      bridge.auto.save_presets = () => null
      bridge.auto.list_presets = () => {
        throw 'sem acesso'
      }
      await store.loadPresets()
      store.state.toasts.length = 0
      bridge.calls.length = 0
    }

    it.each([
      ['saving', () => store.savePresetFromActive('Novo'), ['Um', 'Dois', 'Novo']],
      ['deleting', () => store.deletePreset('u1'), ['Dois']],
    ])('%s reads the stored list first and writes it whole', async (_, change, names) => {
      await failedLoad()
      bridge.auto.list_presets = () => STORED
      await change()
      expect(bridge.calls.map((c) => c.cmd)).toEqual(['list_presets', 'save_presets'])
      expect(bridge.of('save_presets')[0].args.presets.map((p) => p.name)).toEqual(names)
      expect(store.state.presets.map((p) => p.name)).toEqual(names)
    })

    it.each([
      ['saving', () => store.savePresetFromActive('Novo')],
      ['deleting', () => store.deletePreset('u1')],
    ])('%s refuses with the error of a read that fails again, writing nothing', async (_, change) => {
      await failedLoad()
      await change()
      expect(bridge.of('save_presets')).toEqual([])
      expect(toasts()).toEqual([['sem acesso', 'error']])
      expect(store.state.presets).toEqual([])
    })

    it('two saves in a row both land, one after the other', async () => {
      await failedLoad()
      bridge.auto.list_presets = () => STORED
      await Promise.all([store.savePresetFromActive('A'), store.savePresetFromActive('B')])
      expect(bridge.of('list_presets')).toHaveLength(1)
      expect(bridge.of('save_presets').map((c) => c.args.presets.map((p) => p.name))).toEqual([
        ['Um', 'Dois', 'A'],
        ['Um', 'Dois', 'A', 'B'],
      ])
    })
  })

  it('a load answered after a save does not lay the older list over the new one', async () => {
    await withStored()
    bridge.auto.save_presets = () => null
    delete bridge.auto.list_presets
    const loading = store.loadPresets() // the panel opens; its read is slow
    const [slow] = bridge.of('list_presets')
    const saving = store.savePresetFromActive('Novo')
    await settle()
    bridge.of('list_presets')[1].resolve([])
    await saving
    slow.resolve([])
    await loading
    expect(store.state.presets.map((p) => p.name)).toEqual(['Novo'])
  })

  it.each([
    [[], 100, 'u2s'],
    [['u2s'], 100, 'u2t'],
    [['u2s', 'u2t', 'natural'], 100, 'u2u'],
  ])('newPresetId(%j, %d) is %s', (taken, now, id) => {
    expect(newPresetId(taken, now)).toBe(id)
  })
})
