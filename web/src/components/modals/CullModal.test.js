import { describe, it, expect } from 'vitest'
import CullModal from './CullModal.vue'
import Stars from '@/components/common/Stars.vue'
import { defaultCull, DEFAULT_MARKS } from '@/logic/culling.js'
import { CULL_KEY } from '@/state/index.js'
import { album, bits, face, metrics, photo, settle, testStore, ZERO, FAR } from '@/testing'
import { mountWith } from '@/testing/mount.js'

// Ten photos, sharp ones a little apart in score: a burst of three (p1-p3:
// p1 and p2 6 bits apart, p3 7 more), p4 clearly blurred, p5 a little soft,
// p6 with closed eyes, p7 rejected by the user, p8 picked and rated 5.
function shoot() {
  const sharpness = [120, 100, 90, 80, 30, 45, 100, 110, 105, 100]
  const hashes = [ZERO, ZERO, bits(6), bits(13), ZERO, FAR, ZERO, FAR, ZERO, FAR]
  const times = [0, 1e6, 1e6 + 1000, 1e6 + 2000, 4e6, 5e6, 6e6, 7e6, 8e6, 9e6]
  const list = sharpness.map((s, i) =>
    photo(`p${i}`, { capturedAt: times[i], metrics: metrics({ sharpness: s, hash: hashes[i] }) }),
  )
  list[6].faces = [face({ leftEar: 0.1, rightEar: 0.1 })]
  list[7].user = { pick: -1 }
  list[8].user = { pick: 1, rating: 5 }
  return list
}

let store, bridge, storage
function open(photos = shoot(), cull = defaultCull('others')) {
  ;({ store, bridge, storage } = testStore())
  bridge.auto.set_cull = () => null
  bridge.auto.list_albums = () => []
  store.enterAlbum(album('A', photos, { cull }))
  store.openCull()
  return mountWith(CullModal, { store })
}

const previewCounts = (w) => {
  const text = w.find('.preview').text().replace(/\s+/g, ' ')
  const m = text.match(/(\d+) selecionadas · (\d+) destaques · (\d+) parecidas · (\d+) desfocadas · (\d+) olhos fechados/)
  return m ? m.slice(1).map(Number) : text
}
const criterion = (w, key) => w.find(`.criterion[data-key="${key}"]`)
// Stars' properties (its attributes while it is still a stub without props).
const prop = (c, key) => c.props(key) ?? c.attributes(key)
const click = async (w, selector) => {
  await w.find(selector).trigger('click')
}

describe('live counts of the selection dialog', () => {
  //    [selected, highlights, duplicates, blurry, eyes]
  it.each([
    ['opening with the defaults', async () => {}, [5, 1, 2, 2, 1]],
    ['"Esporte": larger groups, tolerant blur, no eyes', async (w) => {
      await w.find('.shoot-select').setValue('sports')
    }, [7, 2, 2, 1, 0]],
    ['"Produto / still": small groups, strict blur', async (w) => {
      await w.find('.shoot-select').setValue('product')
    }, [7, 2, 1, 2, 0]],
    ['automatic, 30 %', async (w) => {
      await click(w, '[data-mode="auto"]')
      await w.findAll('.share').at(2).trigger('click')
    }, [3, 1, 2, 2, 1]],
    ['automatic, 50 %', async (w) => {
      await click(w, '[data-mode="auto"]')
      await w.findAll('.share').at(3).trigger('click')
    }, [5, 1, 2, 2, 1]],
    ['automatic, 10 %', async (w) => {
      await click(w, '[data-mode="auto"]')
      await w.findAll('.share').at(0).trigger('click')
    }, [1, 1, 2, 2, 1]],
    ['duplicates off', async (w) => {
      await criterion(w, 'duplicates').find('.switch').trigger('click')
    }, [7, 2, 0, 2, 1]],
    ['blur off', async (w) => {
      await criterion(w, 'blur').find('.switch').trigger('click')
    }, [7, 2, 2, 0, 1]],
    ['closed eyes off', async (w) => {
      await criterion(w, 'eyes').find('.switch').trigger('click')
    }, [6, 1, 2, 2, 0]],
    ['highlights off', async (w) => {
      await criterion(w, 'highlights').find('.switch').trigger('click')
    }, [5, 0, 2, 2, 1]],
    ['marks kept: the user\'s pick and rejection count', async (w) => {
      await w.find('.overwrite input').setValue(false)
    }, [4, 2, 2, 2, 1]],
  ])('%s', async (_, act, counts) => {
    const w = open()
    await act(w)
    expect(previewCounts(w)).toEqual(counts)
    expect(bridge.of('set_cull')).toHaveLength(0)
    w.unmount()
  })

  it('the preview keeps each count with its words, so the line wraps between counts only', async () => {
    const w = open()
    expect(w.findAll('.preview .count').map((c) => c.text().replace(/\s+/g, ' '))).toEqual([
      '5 selecionadas', '1 destaques', '2 parecidas', '2 desfocadas', '1 olhos fechados',
    ])
    w.unmount()
  })

  it('the level sliders change the counts at once', async () => {
    const w = open()
    await criterion(w, 'duplicates').find('.tune').trigger('click')
    await w.find('.dup-panel input[type="range"]').setValue(0)
    expect(w.findAll('.dup-panel .levels .current').map((e) => e.text())).toEqual(['Grupos pequenos'])
    expect(w.findAll('.dup-panel .group').map((g) => g.findAll('.square').length)).toEqual([1, 2, 1, 2, 1, 2, 1, 2])
    expect(previewCounts(w)).toEqual([6, 1, 1, 2, 1])
    await criterion(w, 'blur').find('.tune').trigger('click')
    await w.find('.blur-panel input[type="range"]').setValue(0)
    expect(w.find('.blur-panel .current').text()).toBe('Tolerante')
    expect(previewCounts(w)).toEqual([7, 2, 1, 1, 1])
    w.unmount()
  })
})

describe('the automatic target', () => {
  const analysed = (n) => Array.from({ length: n }, (_, i) => photo(`p${i}`, { capturedAt: i * 1e6, metrics: metrics({ hash: i % 2 ? FAR : ZERO }) }))

  it('120 analysed photos and no target open at 36, 30 %', async () => {
    const w = open(analysed(120), { ...defaultCull('others'), mode: 'auto', target: 0 })
    expect(w.find('.target').element.value).toBe('36')
    expect(w.find('.of').text()).toBe('de 120 fotos (30%)')
    expect(w.find('.target').attributes()).toMatchObject({ min: '1', max: '120' })
    expect(w.findAll('.share').map((b) => b.classes('active'))).toEqual([false, false, true, false])
    await w.find('.target').setValue('60')
    expect(w.find('.of').text()).toBe('de 120 fotos (50%)')
    await w.find('.target').setValue('500')
    expect(w.find('.of').text()).toBe('de 120 fotos (417%)') // typed values are not clamped
    w.unmount()
  })

  it('a cleared field stays empty until the automatic mode is chosen again', async () => {
    const w = open(analysed(50), { ...defaultCull('others'), mode: 'auto', target: 20 })
    await w.find('.target').setValue('')
    await click(w, '.auto') // inside the card: does not reach it
    expect(w.find('.target').element.value).toBe('')
    await click(w, '[data-mode="custom"]')
    await click(w, '[data-mode="auto"]')
    expect(w.find('.target').element.value).toBe('15')
    w.unmount()
  })

  it('no photo analysed counts every photo; no photo at all cannot be applied', async () => {
    let w = open(analysed(50).map((p) => ({ ...p, metrics: null })), { mode: 'auto' })
    expect(w.find('.of').text()).toBe('de 50 fotos (30%)')
    w.unmount()
    w = open([], { mode: 'auto' })
    expect(w.find('.target').attributes('max')).toBe('0')
    expect(w.find('.auto input[type="range"]').attributes()).toMatchObject({ min: '1', max: '1' })
    const go = w.findAll('.foot .btn').find((b) => b.text() === 'Iniciar seleção')
    expect(go.attributes('disabled')).toBeDefined()
    await go.trigger('click')
    expect(bridge.of('set_cull')).toHaveLength(0)
    w.unmount()
  })
})

describe('criteria panels', () => {
  it('switching duplicates off disables "Personalizar" and hides its panel until switched on again', async () => {
    const w = open()
    const tune = () => criterion(w, 'duplicates').find('.tune')
    await tune().trigger('click')
    expect(w.find('.dup-panel').exists()).toBe(true)
    await criterion(w, 'duplicates').find('.switch').trigger('click')
    expect(tune().attributes('disabled')).toBeDefined()
    expect(w.find('.dup-panel').exists()).toBe(false)
    await criterion(w, 'duplicates').find('.switch').trigger('click')
    expect(w.find('.dup-panel').exists()).toBe(true)
    w.unmount()
  })

  it('each badge shows the stars its category gets', () => {
    const w = open()
    expect(w.findAll('.criterion .badge-n').map((b) => b.text())).toEqual(['5', '3', '2', '1'])
    w.unmount()
  })

  it('"Esporte" keeps the automatic mode and its target', async () => {
    const w = open(shoot(), { ...defaultCull('wedding'), mode: 'auto', target: 4 })
    await w.find('.shoot-select').setValue('sports')
    await click(w, '.foot .btn.primary')
    expect(bridge.of('set_cull')[0].args.cull).toMatchObject({
      shootType: 'sports',
      mode: 'auto',
      target: 4,
      duplicates: { on: true, level: 2 },
      blur: { on: true, level: 0 },
      eyes: false,
    })
  })
})

describe('leaving the dialog', () => {
  it.each([
    ['"Cancelar"', (w) => w.findAll('.foot .btn').find((b) => b.text() === 'Cancelar').trigger('click')],
    ['the close button', (w) => w.find('.modal-close').trigger('click')],
    ['a click on the backdrop', async (w) => {
      await w.find('.overlay').trigger('mousedown')
      await w.find('.overlay').trigger('click')
    }],
  ])('%s drops the working copy and stores nothing', async (_, leave) => {
    const w = open()
    const before = JSON.stringify(store.state.cull)
    const closed = store.openCull()
    await w.find('.shoot-select').setValue('sports')
    await click(w, '.marks-button')
    await w.findAllComponents(Stars).at(0).vm.$emit('set', 2)
    await click(w, '.foot .btn.ghost') // Restaurar padrão
    await click(w, '.foot .btn.primary') // Concluir
    await leave(w)
    await expect(closed).resolves.toBe(null)
    expect(store.state.modal).toBe(null)
    expect(JSON.stringify(store.state.cull)).toBe(before)
    expect(bridge.of('set_cull')).toHaveLength(0)
    w.unmount()
  })

  it('a click inside the dialog does not close it', async () => {
    const w = open()
    await w.find('.modal').trigger('mousedown')
    await w.find('.modal').trigger('click')
    expect(store.state.modal).toBe('cull')
    w.unmount()
  })

  it('"Iniciar seleção" puts the working copy in force, with the marks page\'s changes', async () => {
    const w = open()
    const closed = store.openCull()
    await click(w, '[data-mode="auto"]')
    await w.findAll('.share').at(1).trigger('click')
    await click(w, '.marks-button')
    expect(w.find('.modal-title').text()).toBe('Estrelas e cores')
    const stars = w.findAllComponents(Stars)
    expect(stars.map((s) => Number(prop(s, 'value')))).toEqual([5, 4, 3, 2, 1, 0])
    expect(stars.map((s) => Number(prop(s, 'size')))).toEqual([17, 17, 17, 17, 17, 17])
    await stars.at(1).vm.$emit('set', 3)
    const rest = w.find('.mark-row[data-key="rest"]')
    expect(rest.find('.swatch.none').classes('chosen')).toBe(true)
    await rest.find('.swatch[data-color="green"]').trigger('click')
    expect(rest.find('.swatch[data-color="green"]').classes('chosen')).toBe(true)
    await w.find('.mark-row[data-key="highlights"] .swatch.none').trigger('click')
    await click(w, '.foot .btn.primary') // Concluir
    await click(w, '.foot .btn.primary') // Iniciar seleção
    await settle()
    const want = {
      ...defaultCull('others'),
      mode: 'auto',
      target: 2,
      marks: {
        ...DEFAULT_MARKS,
        highlights: { stars: 5, color: null },
        selected: { stars: 3, color: null },
        rest: { stars: 0, color: 'green' },
      },
    }
    expect(bridge.of('set_cull').map((c) => c.args)).toEqual([{ id: 'A', cull: want }])
    expect(store.state.cull).toEqual(want)
    expect(JSON.parse(storage.getItem(CULL_KEY))).toEqual(want)
    expect(store.state.modal).toBe(null)
    await expect(closed).resolves.toEqual(want)
    w.unmount()
  })
})

describe('help', () => {
  it('the "?" button shows and hides the three paragraphs', async () => {
    const w = open()
    expect(w.find('.help').exists()).toBe(false)
    await click(w, '.help-button')
    expect(w.findAll('.help p').map((p) => p.text().slice(0, 14))).toEqual(['Automática: vo', 'Personalizada:', 'Tudo roda no s'])
    await click(w, '.help-button')
    expect(w.find('.help').exists()).toBe(false)
    w.unmount()
  })
})
