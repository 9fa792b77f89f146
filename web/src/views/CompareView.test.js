import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import CompareView from './CompareView.vue'
import Stars from '@/components/common/Stars.vue'
import { FAR, ZERO, edit, face, metrics, photo } from '@/testing'
import { mountInAlbum } from '@/testing/mount.js'
import { canvases, withCanvasStub } from '@/testing/canvasStub.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

// A burst of three (b1 sharpest) and five photos apart from it and each other.
function shoot() {
  const burst = [90, 120, 100].map((s, i) =>
    photo(`b${i}`, { capturedAt: 1000 * i, metrics: metrics({ sharpness: s, hash: ZERO }) }),
  )
  const rest = ['p1', 'p2', 'p3', 'p4', 'p5'].map((id, i) =>
    photo(id, { capturedAt: 1e7 * (i + 1), metrics: metrics({ hash: i % 2 ? ZERO : FAR }) }),
  )
  return [...burst, ...rest]
}

async function open(photos = shoot()) {
  wrapper = await mountInAlbum(CompareView, photos, { state: { view: 'compare', stack: false }, global: withCanvasStub })
  return { store: wrapper.store, state: wrapper.store.state }
}

const shown = () => wrapper.findAll('.pane').map((p) => p.attributes('data-id'))
const line = () => wrapper.find('.view-head .where').text()

describe('which photos', () => {
  it('the active photo\'s near-duplicates in group order, the best marked; one marked photo is ignored', async () => {
    const { state } = await open()
    state.activeId = 'b2'
    state.marked = new Set(['p1'])
    await nextTick()
    expect(shown()).toEqual(['b0', 'b1', 'b2'])
    expect(line()).toBe('3 fotos · fotos parecidas · clique para dar zoom no mesmo ponto em todas')
    const best = wrapper.findAll('.pane.best')
    expect(best.map((p) => p.attributes('data-id'))).toEqual(['b1'])
    expect(best[0].find('.best-badge').text()).toBe('Melhor da pilha')
    expect(wrapper.find('.pane.active').attributes('data-id')).toBe('b2')
    expect(wrapper.find('.panes').attributes('style')).toContain('repeat(3, minmax(0, 1fr))')
  })

  it('seven marked photos: the first six marked, in marking order', async () => {
    const { state } = await open()
    state.marked = new Set(['p5', 'p4', 'p3', 'p2', 'p1', 'b0', 'b1'])
    await nextTick()
    expect(shown()).toEqual(['p5', 'p4', 'p3', 'p2', 'p1', 'b0'])
    expect(line()).toBe('6 fotos · seleção em lote · clique para dar zoom no mesmo ponto em todas')
  })

  it('fewer than two photos: the hint and the way back to the grid', async () => {
    const { state } = await open()
    state.activeId = 'p1'
    await nextTick()
    expect(shown()).toEqual([])
    expect(wrapper.find('.empty p').text()).toBe(
      'Marque 2 ou mais fotos na grade (clique no círculo ou use Ctrl+clique) ou abra uma foto com parecidas (+N).',
    )
    await wrapper.find('.back').trigger('click')
    expect(state.view).toBe('grid')
  })
})

describe('panes', () => {
  it('draws a photo with any settings through the GPU preview, the others as plain images', async () => {
    const photos = shoot()
    photos[0].edit = edit() // changes nothing, still drawn
    const { state } = await open(photos)
    state.activeId = 'b0'
    await nextTick()
    expect(canvases(wrapper).map((c) => c.props('photo').id)).toEqual(['b0'])
    expect(wrapper.findAll('img.plain').map((i) => i.attributes('src'))).toEqual([
      'qvfile://localhost/cache/b1_p.jpg',
      'qvfile://localhost/cache/b2_p.jpg',
    ])
    canvases(wrapper)[0].vm.$emit('error', new Error('WebGL2 indisponível'))
    await nextTick()
    expect(canvases(wrapper)).toHaveLength(0)
    expect(wrapper.findAll('img.plain')).toHaveLength(3)
  })

  it('each place keeps its GPU preview when other photos are compared; a photo it has nothing to draw for shows plain', async () => {
    const photos = shoot()
    for (const p of photos) p.edit = edit({ contrast: 5 })
    const { state } = await open(photos)
    state.marked = new Set(['p1', 'p2'])
    await nextTick()
    const [first, second] = canvases(wrapper)
    expect(canvases(wrapper).map((c) => c.props('photo').id)).toEqual(['p1', 'p2'])
    state.marked = new Set(['p3', 'p4', 'p5'])
    await nextTick()
    const now = canvases(wrapper)
    expect(now.map((c) => c.props('photo').id)).toEqual(['p3', 'p4', 'p5'])
    expect(now[0].vm).toBe(first.vm)
    expect(now[1].vm).toBe(second.vm)
    now[1].vm.$emit('blank', 'p4')
    await nextTick()
    expect(now[1].isVisible()).toBe(false)
    expect(wrapper.find('.pane[data-id="p4"] img.plain').attributes('src')).toBe('qvfile://localhost/cache/p4_p.jpg')
    expect(wrapper.findAll('img.plain')).toHaveLength(1)
    now[1].vm.$emit('ready', 'p4')
    await nextTick()
    expect(wrapper.findAll('img.plain')).toHaveLength(0)
    expect(state.toasts).toEqual([])
  })

  it('one zoom and one point for all panes; entering a pane makes it active without ending the zoom', async () => {
    const photos = shoot()
    photos[1].edit = edit({ contrast: 5 })
    const { state } = await open(photos)
    state.activeId = 'b0'
    await nextTick()
    const images = wrapper.findAll('.image')
    images[2].element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 })
    await images[2].trigger('click', { clientX: 50, clientY: 75 })
    expect(wrapper.find('.zoom-btn').text()).toBe('Zoom 260%')
    expect(canvases(wrapper)[0].props()).toMatchObject({ zoom: true, origin: { x: 25, y: 75 } })
    expect(wrapper.find('img.plain').attributes('style')).toContain('transform-origin: 25% 75%')
    images[0].element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 100, height: 100 })
    await images[0].trigger('pointermove', { clientX: 60, clientY: 40 })
    expect(canvases(wrapper)[0].props('origin')).toEqual({ x: 60, y: 40 })
    await wrapper.findAll('.pane')[1].trigger('pointerenter')
    expect(state.activeId).toBe('b1')
    expect(wrapper.find('.zoom-btn').text()).toBe('Zoom 260%')
    await wrapper.find('.zoom-btn').trigger('click')
    expect(wrapper.find('.zoom-btn').text()).toBe('Ajustar')
  })

  it('shows focus, eyes and score; "Escolher" on a chosen photo rejects it; "Só esta" rejects the others', async () => {
    const photos = shoot()
    photos[2].faces = [face({ leftEar: 0.1, rightEar: 0.1 })]
    const { store, state } = await open(photos)
    state.activeId = 'b0'
    await nextTick()
    const pane = (id) => wrapper.find(`.pane[data-id="${id}"]`)
    const rec = store.ai.byId.b1
    expect(pane('b1').find('.focus').text()).toBe(`Foco ${Math.round(Math.min(1, rec.sharpRel / 1.4) * 100)}%`)
    expect(pane('b1').find('.eyes').text()).toBe('Sem rostos')
    expect(pane('b2').find('.eyes').text()).toBe('Olhos fechados')
    expect(pane('b2').find('.eyes').classes()).toContain('bad')
    expect(pane('b1').find('.score').text()).toBe(`Nota ${Math.round(rec.score * 100)}`)
    expect(pane('b1').findComponent(Stars).props()).toMatchObject({ size: 13, editable: true })
    expect(pane('b1').find('.choose').text()).toBe('Escolhida')
    await pane('b1').find('.choose').trigger('click')
    expect(store.photoById.get('b1').user.pick).toBe(-1)
    await nextTick()
    expect(pane('b1').find('.choose').text()).toBe('Escolher')
    expect(pane('b0').find('.only').attributes('title')).toBe('Escolhe esta e rejeita as outras')
    await pane('b0').find('.only').trigger('click')
    expect(['b0', 'b1', 'b2'].map((id) => store.photoById.get(id).user.pick)).toEqual([1, -1, -1])
    pane('b2').findComponent(Stars).vm.$emit('set', 3)
    expect(store.photoById.get('b2').user.rating).toBe(3)
  })
})
