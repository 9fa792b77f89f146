import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import EditPanel from './EditPanel.vue'
import Slider from '@/components/common/Slider.vue'
import { BUILTIN_PRESETS, DEFAULT_EDIT } from '@/logic/develop/model.js'
import { album, apart, edit, face, fakeMaskBuilder, photo, settle, testStore } from '@/testing'
import { mountWith } from '@/testing/mount.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const lm = Array.from({ length: 136 }, () => 0.5)

async function open(photos = apart(['a', 'b', 'c']), { presets = [], maskBuilder } = {}) {
  const { store, bridge } = testStore(maskBuilder ? { maskBuilder } : {})
  Object.assign(bridge.auto, {
    list_albums: () => [],
    update_photos: () => ({}),
    list_presets: () => presets,
    save_presets: () => null,
    save_mask: ({ photoId }) => ({ mask: `/cache/${photoId}_m.png`, editedThumb: null }),
  })
  store.enterAlbum(album('A', photos))
  store.state.view = 'edit'
  await settle()
  wrapper = mountWith(EditPanel, { store, attachTo: document.body })
  await settle()
  return { store, state: store.state, bridge }
}

const slider = (key) => wrapper.findAllComponents(Slider).find((s) => s.attributes('data-key') === key)
const editOf = (store, id) => store.photoById.get(id).edit
const chip = (id) => wrapper.find(`.chip[data-id="${id}"]`)

describe('sliders and switches', () => {
  it('with three photos marked, "Contraste" sets all three and clears their profiles; the panel shows the active photo', async () => {
    const photos = apart(['a', 'b', 'c', 'd'])
    photos[0].edit = edit({ exposure: 1, preset: 'filme' })
    photos[1].edit = edit({ shadows: -20, preset: 'quente' })
    const { store, state } = await open(photos)
    state.marked = new Set(['a', 'b', 'c'])
    state.activeId = 'd'
    await nextTick()
    expect(wrapper.find('.scope').text()).toBe('Ajustando 3 fotos marcadas · Ctrl+clique na tira para mudar')
    slider('contrast').vm.$emit('input', 30)
    await nextTick()
    expect(editOf(store, 'a')).toEqual({ ...DEFAULT_EDIT, exposure: 1, contrast: 30 })
    expect(editOf(store, 'b')).toEqual({ ...DEFAULT_EDIT, shadows: -20, contrast: 30 })
    expect(editOf(store, 'c')).toEqual({ ...DEFAULT_EDIT, contrast: 30 })
    expect(editOf(store, 'd')).toBeNull()
    expect(slider('contrast').props('value')).toBe(0)
    state.activeId = 'a'
    await nextTick()
    expect(slider('contrast').props('value')).toBe(30)
    expect(slider('exposure').find('.value').text()).toBe('+1.00')
  })

  it('an aspect keeps the profile label; moving "Sombras" afterwards clears it', async () => {
    const { store } = await open([photo('a', { edit: edit({ contrast: -10, preset: 'filme' }) })])
    await wrapper.find('.aspect[data-label="4:5"]').trigger('click')
    expect(editOf(store, 'a')).toMatchObject({ aspect: 0.8, preset: 'filme' })
    await nextTick()
    expect(wrapper.find('.aspect.lit').text()).toBe('4:5')
    expect(chip('filme').classes()).toContain('lit')
    slider('angle').vm.$emit('input', 2.5)
    expect(editOf(store, 'a')).toMatchObject({ angle: 2.5, preset: 'filme' })
    await nextTick()
    expect(slider('angle').find('.value').text()).toBe('2.5°')
    slider('shadows').vm.$emit('input', 12)
    expect(editOf(store, 'a')).toMatchObject({ shadows: 12, preset: null, aspect: 0.8 })
  })

  it('a stored 32-bit aspect of 0.8000000119 lights "4:5"', async () => {
    await open([photo('a', { edit: edit({ aspect: 0.8000000119 }) })])
    expect(wrapper.findAll('.aspect.lit').map((b) => b.text())).toEqual(['4:5'])
  })

  it('a double click on "Exposição" sets 0 on the targets', async () => {
    const { store, state } = await open([photo('a', { edit: edit({ exposure: 1.5 }) }), photo('b', { edit: edit({ exposure: -2 }) })])
    state.marked = new Set(['a', 'b'])
    await nextTick()
    await slider('exposure').find('.slider').trigger('dblclick')
    expect([editOf(store, 'a').exposure, editOf(store, 'b').exposure]).toEqual([0, 0])
  })

  it('"P&B" switches black and white and clears the profile', async () => {
    const { store } = await open([photo('a', { edit: edit({ preset: 'vibrante' }) })])
    const sw = wrapper.find('.bw .switch')
    expect(sw.attributes('aria-checked')).toBe('false')
    await sw.trigger('click')
    expect(editOf(store, 'a')).toMatchObject({ grayscale: true, preset: null })
    expect(sw.attributes('aria-checked')).toBe('true')
  })
})

describe('automatic edit', () => {
  it('reads "Auto (3)" with three marked and "Todas as 0" disabled with an empty selection', async () => {
    const photos = apart(['a', 'b', 'c'])
    for (const p of photos) p.user = { pick: -1 }
    const { state } = await open(photos)
    expect(wrapper.find('.auto-here').text()).toBe('Auto nesta')
    state.marked = new Set(['a', 'b', 'c'])
    await nextTick()
    expect(wrapper.find('.auto-here').text()).toBe('Auto (3)')
    expect(wrapper.find('.auto-all').text()).toBe('Todas as 0')
    expect(wrapper.find('.auto-all').attributes()).toHaveProperty('disabled')
  })

  it('asks for the targets or the whole selection with the chosen profile, and waits while one runs', async () => {
    const { bridge, state } = await open()
    expect(wrapper.find('.profile-select').element.value).toBe('natural')
    expect(wrapper.findAll('.profile-select option').map((o) => o.text())).toEqual(BUILTIN_PRESETS.map((p) => p.name))
    await wrapper.find('.profile-select').setValue('quente')
    await wrapper.find('.auto-here').trigger('click')
    await settle()
    expect(state.editing).toBe(true)
    expect(bridge.of('auto_edit').map((c) => c.args.photoIds)).toEqual([['a']])
    await nextTick()
    expect(wrapper.find('.auto-here').attributes()).toHaveProperty('disabled')
    expect(wrapper.find('.auto-all').attributes()).toHaveProperty('disabled')
    expect(wrapper.find('.auto-all .spin').exists()).toBe(true)
    bridge.of('auto_edit')[0].resolve({ a: edit({ temp: 3 }) })
    await settle()
    expect(state.album.photos[0].edit).toMatchObject({ temp: 21, preset: 'quente', auto: true })
    await nextTick()
    await wrapper.find('.auto-all').trigger('click')
    await settle()
    expect(bridge.of('auto_edit').at(-1).args.photoIds).toEqual(['a', 'b', 'c'])
  })
})

describe('profiles', () => {
  it('loads the user\'s profiles when shown, applies a chip and deletes with the mark alone', async () => {
    const mine = { id: 'u1', name: 'Meu', edit: { ...DEFAULT_EDIT, temp: 10 } }
    const { store, bridge } = await open([photo('a', { edit: edit({ exposure: 1 }) })], { presets: [mine] })
    expect(bridge.of('list_presets')).toHaveLength(1)
    expect(wrapper.findAll('.chip:not(.save-current)').map((c) => c.text())).toEqual([...BUILTIN_PRESETS.map((p) => p.name), 'Meu'])
    expect(chip('u1').find('.delete').attributes('title')).toBe('Apagar perfil')
    expect(chip('natural').find('.delete').exists()).toBe(false)
    await chip('u1').trigger('click')
    expect(editOf(store, 'a')).toMatchObject({ exposure: 0, temp: 10, preset: 'u1' })
    await nextTick()
    expect(chip('u1').classes()).toContain('lit')
    await chip('u1').find('.delete').trigger('click')
    await settle()
    expect(bridge.of('save_presets').at(-1).args.presets).toEqual([])
    expect(chip('u1').exists()).toBe(false)
    expect(editOf(store, 'a')).toMatchObject({ preset: 'u1' })
  })

  it('"Salvar atual" opens the name form, focused; "Salvar" stores the trimmed name and closes it; Esc closes it', async () => {
    const { bridge, state } = await open([photo('a', { edit: edit({ contrast: 12 }) }), photo('b')])
    await wrapper.find('.save-current').trigger('click')
    await nextTick()
    const input = wrapper.find('.name-input')
    expect(input.attributes('placeholder')).toBe('Nome do perfil')
    expect(document.activeElement).toBe(input.element)
    expect(wrapper.find('.save-profile').attributes()).toHaveProperty('disabled')
    await input.setValue('  Noivas ')
    await wrapper.find('.naming').trigger('submit')
    await settle()
    expect(bridge.of('save_presets')[0].args.presets.map((p) => p.name)).toEqual(['Noivas'])
    expect(wrapper.find('.naming').exists()).toBe(false)
    expect(state.toasts.map((t) => t.text)).toEqual(['Perfil "Noivas" salvo.'])
    await wrapper.find('.save-current').trigger('click')
    await nextTick()
    await wrapper.find('.name-input').trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.naming').exists()).toBe(false)
    state.activeId = 'b'
    await nextTick()
    expect(wrapper.find('.save-current').attributes()).toHaveProperty('disabled')
  })
})

describe('face retouch', () => {
  it('a photo without faces shows "sem rosto", its hint and no retouch sliders', async () => {
    await open([photo('a', { faces: [face({ w: 0.02 })] })])
    expect(wrapper.find('.retouch .state').text()).toBe('sem rosto')
    expect(wrapper.find('.retouch .hint').text()).toBe('Nenhum rosto grande o bastante nesta foto.')
    expect(slider('skin')).toBeUndefined()
  })

  it('a photo with a face gets its mask when shown, with "mapeando…" while it is made', async () => {
    let release
    const builder = fakeMaskBuilder(() => new Promise((r) => (release = r)))
    const photos = [photo('a'), photo('b', { faces: [face({ w: 0.2, landmarks: lm })] })]
    const { store, state, bridge } = await open(photos, { maskBuilder: builder })
    expect(builder.built).toEqual([])
    state.activeId = 'b'
    await settle()
    expect(builder.built).toEqual(['b'])
    expect(wrapper.find('.retouch .state').text()).toBe('mapeando…')
    expect(slider('skin').find('.value').text()).toBe('0')
    expect(wrapper.find('.retouch .hint').text()).toContain('Pele, olheiras, dentes e olhos usam o mapa do rosto.')
    release(Uint8Array.of(1))
    await settle()
    await nextTick()
    expect(bridge.of('save_mask')).toHaveLength(1)
    expect(store.photoById.get('b').mask).toBe('/cache/b_m.png')
    expect(wrapper.find('.retouch .state').exists()).toBe(false)
    slider('skin').vm.$emit('input', 40)
    await nextTick()
    expect(slider('skin').find('.value').text()).toBe('40')
  })
})

describe('actions', () => {
  it('copy, paste, sync and reset follow the active photo and the clipboard', async () => {
    const photos = apart(['a', 'b', 'c'])
    photos[1].user = { pick: 1 }
    photos[2].user = { pick: -1 }
    const { store, state } = await open(photos)
    const button = (c) => wrapper.find(`.actions .${c}`)
    expect(button('paste').attributes()).toHaveProperty('disabled')
    expect(button('sync').attributes()).toHaveProperty('disabled')
    expect(button('reset').attributes()).toHaveProperty('disabled')
    expect(button('copy').attributes('title')).toBe('Ctrl+Shift+C')
    slider('vibrance').vm.$emit('input', 20)
    await nextTick()
    await button('copy').trigger('click')
    expect(button('paste').attributes()).not.toHaveProperty('disabled')
    await button('sync').trigger('click')
    expect(editOf(store, 'b')).toMatchObject({ vibrance: 20, auto: false })
    expect(editOf(store, 'c')).toBeNull()
    state.activeId = 'c'
    await nextTick()
    await button('paste').trigger('click')
    expect(editOf(store, 'c')).toMatchObject({ vibrance: 20 })
    await nextTick()
    await button('reset').trigger('click')
    expect(editOf(store, 'c')).toBeNull()
    expect(wrapper.find('.closing').text()).toBe('Duplo clique num controle volta a zero. Segure \\ para ver o antes.')
  })

  it('shows only the automatic edit without an active photo', async () => {
    const { state } = await open()
    state.activeId = null
    await nextTick()
    expect(wrapper.find('.auto-card').exists()).toBe(true)
    expect(wrapper.find('.auto-here').attributes()).toHaveProperty('disabled')
    expect(wrapper.find('.profiles').exists()).toBe(false)
    expect(wrapper.find('.scope').exists()).toBe(false)
  })
})
