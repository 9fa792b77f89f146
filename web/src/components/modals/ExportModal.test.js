import { describe, it, expect } from 'vitest'
import ExportModal from './ExportModal.vue'
import SwitchRow from './SwitchRow.vue'
import { TARGET_KEY } from '@/logic/export.js'
import { album, apart, edit, settle, testStore } from '@/testing'
import { mountWith } from '@/testing/mount.js'

const LR = { key: 'lightroom', name: 'Lightroom', path: '/Apps/Adobe Lightroom.app' }
const PS = { key: 'photoshop', name: 'Photoshop', path: '/Apps/Adobe Photoshop 2025/Adobe Photoshop 2025.app' }
const LRC = { key: 'lightroom-classic', name: 'Lightroom Classic', path: '/Apps/Adobe Lightroom Classic/Adobe Lightroom Classic.app' }

// p1 and p3 are selected (p3 coloured green by the user), p2 was rejected by
// the user with 3 stars, p4 is selected and carries a face retouch.
function photos() {
  const list = apart(['p1', 'p2', 'p3', 'p4'])
  list[1].user = { pick: -1, rating: 3 }
  list[2].user = { color: 'green' }
  list[3].edit = edit({ skin: 40 })
  list[3].isRaw = true
  return list
}
const MARKS = [
  { id: 'p1', rating: 5, pick: 1, color: 'blue' },
  { id: 'p3', rating: 5, pick: 1, color: 'green' },
  { id: 'p4', rating: 5, pick: 1, color: 'blue' },
]

let store, bridge, storage
async function open({ editors = [], entries = {}, list = photos(), marked = [], findApps = () => editors } = {}) {
  ;({ store, bridge, storage } = testStore({ entries }))
  bridge.auto.list_albums = () => []
  bridge.auto.update_photos = () => ({})
  bridge.auto.find_apps = findApps
  bridge.plugins['dialog|open'] = () => '/out'
  store.enterAlbum(album('A', list, { name: 'Ensaio Ana & Leo', cull: { mode: 'custom' } }))
  for (const id of marked) store.toggleMarked(id)
  store.openExport()
  const w = mountWith(ExportModal, { store })
  await settle()
  return w
}

const target = (w, key) => w.find(`.target[data-target="${key}"]`).trigger('click')
const row = (w, label) => w.findAllComponents(SwitchRow).find((c) => c.props('label') === label)
const flip = (w, label) => row(w, label).find('.switch').trigger('click')
const pickFolder = async (w) => {
  await w.find('.folder').trigger('click')
  await settle()
}
const go = (w) => w.find('.go')
const exported = () => bridge.of('export_album').map((c) => c.args)

const BASE = {
  dest: '/out',
  photoIds: ['p1', 'p3', 'p4'],
  target: 'jpeg',
  copyFiles: false,
  writeXmp: true,
  includeDevelop: true,
  includeCrop: true,
  includePairs: true,
  xmpBesideOriginals: false,
  renderFormat: 'jpeg',
  quality: 90,
  longEdge: null,
  naming: 'original',
  prefix: 'Ensaio_Ana_Leo',
  marks: MARKS,
}

describe('the options sent to export_album', () => {
  it.each([
    ['JPEG as it opens', async () => {}, {}],
    ['JPEG with quality, long edge, sequence names and no XMP', async (w) => {
      await w.find('.field input[type="range"]').setValue(75)
      await w.find('.long-edge').setValue('3')
      await w.find('[data-name="naming"][data-value="sequence"]').trigger('click')
      await w.find('.prefix').setValue('Casamento 2024')
      await flip(w, 'Embutir nota e cor')
    }, { quality: 75, longEdge: 2048, naming: 'sequence', prefix: 'Casamento 2024', writeXmp: false }],
    ['Lightroom Classic, no develop, XMP beside the originals', async (w) => {
      await w.find('.long-edge').setValue('1')
      await w.find('[data-name="naming"][data-value="sequence"]').trigger('click')
      await target(w, 'lightroom-classic')
      await flip(w, 'Levar a revelação')
      await flip(w, 'XMP também ao lado dos RAW originais')
    }, { target: 'lightroom-classic', copyFiles: true, includeDevelop: false, xmpBesideOriginals: true }],
    ['Lightroom, no crop', async (w) => {
      await target(w, 'lightroom')
      await flip(w, 'Levar o corte e o endireitamento')
    }, { target: 'lightroom', copyFiles: true, includeCrop: false }],
    ['Bridge without the pairs', async (w) => {
      await target(w, 'bridge')
      await flip(w, 'Levar o JPEG junto do RAW')
    }, { target: 'bridge', copyFiles: true, includePairs: false }],
    ['Photoshop JPEG: quality 100, no long edge, original names', async (w) => {
      await w.find('.field input[type="range"]').setValue(70)
      await w.find('.long-edge').setValue('4')
      await w.find('[data-name="naming"][data-value="sequence"]').trigger('click')
      await target(w, 'bridge')
      await flip(w, 'XMP também ao lado dos RAW originais')
      await target(w, 'photoshop')
    }, { target: 'photoshop', quality: 100 }],
    ['Photoshop TIFF', async (w) => {
      await target(w, 'photoshop')
      await w.find('[data-name="format"][data-value="tiff"]').trigger('click')
    }, { target: 'photoshop', renderFormat: 'tiff', quality: 100 }],
    ['Photoshop RAW copies, with the beside switch as it stands', async (w) => {
      await target(w, 'lightroom')
      await flip(w, 'XMP também ao lado dos RAW originais')
      await target(w, 'photoshop')
      await w.find('[data-name="format"][data-value="raw"]').trigger('click')
    }, { target: 'photoshop', copyFiles: true, renderFormat: 'raw', quality: 100, xmpBesideOriginals: true }],
    ['Originals never carry the develop settings', async (w) => {
      await target(w, 'bridge')
      await flip(w, 'Levar o corte e o endireitamento')
      await target(w, 'originals')
    }, { target: 'originals', copyFiles: true, includeDevelop: false, includeCrop: false }],
    ['Originals of all photos, XMP off', async (w) => {
      await target(w, 'originals')
      await w.find('[data-name="set"][data-value="all"]').trigger('click')
      await flip(w, 'XMP com nota, cor e escolha')
    }, {
      target: 'originals', copyFiles: true, includeDevelop: false, writeXmp: false,
      photoIds: ['p1', 'p2', 'p3', 'p4'],
      marks: [MARKS[0], { id: 'p2', rating: 3, pick: -1, color: null }, MARKS[1], MARKS[2]],
    }],
  ])('%s', async (_, act, changes) => {
    const w = await open()
    await pickFolder(w)
    await act(w)
    await go(w).trigger('click')
    await settle()
    expect(exported()).toEqual([{ id: 'A', options: { ...BASE, ...changes } }])
    w.unmount()
  })

  it("with the user's marks off the classifier's alone are exported", async () => {
    const w = await open()
    store.state.useMine = false
    await pickFolder(w)
    await w.find('[data-name="set"][data-value="all"]').trigger('click')
    await go(w).trigger('click')
    await settle()
    expect(exported()[0].options.marks).toEqual([
      { id: 'p1', rating: 5, pick: 1, color: 'blue' },
      { id: 'p2', rating: 5, pick: 1, color: 'blue' },
      { id: 'p3', rating: 5, pick: 1, color: 'blue' },
      { id: 'p4', rating: 5, pick: 1, color: 'blue' },
    ])
    w.unmount()
  })
})

describe('the form', () => {
  it('opens on the remembered target and remembers the next one', async () => {
    const w = await open({ entries: { [TARGET_KEY]: 'bridge' } })
    expect(w.find('.target.chosen').attributes('data-target')).toBe('bridge')
    await target(w, 'photoshop')
    expect(storage.getItem(TARGET_KEY)).toBe('photoshop')
    w.unmount()
  })

  it('"Seleção em lote" is offered and chosen only while photos are marked', async () => {
    let w = await open()
    expect(w.findAll('.sets .seg').map((b) => b.text())).toEqual(['Selecionadas 3', 'Destaques 3', 'Todas 4'])
    expect(w.find('.sets .seg.on').attributes('data-value')).toBe('selected')
    expect(w.find('.set-note').text()).toBe('1 de 3 com edição · 1 RAW')
    w.unmount()
    w = await open({ marked: ['p4', 'p2'] })
    expect(w.findAll('.sets .seg').map((b) => b.text())).toEqual(['Selecionadas 3', 'Destaques 3', 'Seleção em lote 2', 'Todas 4'])
    expect(w.find('.sets .seg.on').attributes('data-value')).toBe('marked')
    expect(go(w).text()).toBe('Exportar 2 fotos')
    w.unmount()
  })

  it('exports only with a folder chosen and photos in the set', async () => {
    const w = await open({ list: apart(['p1']).map((p) => ({ ...p, user: { pick: -1 } })) })
    expect(w.find('.folder-empty').text()).toBe('Escolher pasta…')
    expect(go(w).attributes('disabled')).toBeDefined()
    bridge.plugins['dialog|open'] = () => null // cancelled: nothing chosen
    await pickFolder(w)
    expect(w.find('.folder-empty').exists()).toBe(true)
    bridge.plugins['dialog|open'] = () => '/out'
    await pickFolder(w)
    expect(w.find('.folder-path').text()).toBe('/out')
    expect(go(w).text()).toBe('Exportar 0 fotos')
    expect(go(w).attributes('disabled')).toBeDefined()
    await w.find('[data-name="set"][data-value="all"]').trigger('click')
    expect(go(w).attributes('disabled')).toBeUndefined()
    expect(bridge.pluginCalls.filter(([n]) => n === 'dialog|open').map(([, a]) => a.defaultPath)).toEqual(['/fotos/A', '/fotos/A'])
    w.unmount()
  })

  it('the XMP switch rules the develop and crop switches, which keep their values', async () => {
    const w = await open()
    await target(w, 'lightroom')
    const state = () => ['Levar a revelação', 'Levar o corte e o endireitamento'].map((l) => [
      row(w, l).props('on'),
      row(w, l).props('disabled'),
    ])
    await flip(w, 'Levar o corte e o endireitamento')
    expect(state()).toEqual([[true, false], [false, false]])
    await flip(w, 'Levar o corte e o endireitamento')
    await flip(w, 'XMP com nota, cor e escolha')
    expect(state()).toEqual([[false, true], [false, true]])
    await flip(w, 'XMP com nota, cor e escolha')
    await flip(w, 'Levar a revelação')
    expect(state()).toEqual([[false, false], [false, true]])
    await flip(w, 'Levar a revelação')
    expect(state()).toEqual([[true, false], [true, false]])
    w.unmount()
  })

  it.each([
    ['jpeg', ['Embutir nota e cor'], false],
    ['lightroom-classic', ['XMP com nota, cor e escolha', 'Levar a revelação', 'Levar o corte e o endireitamento', 'Levar o JPEG junto do RAW', 'XMP também ao lado dos RAW originais'], true],
    ['photoshop', [], false],
    ['originals', ['XMP com nota, cor e escolha', 'Levar o JPEG junto do RAW'], true],
  ])('target %s shows the switches %j (retouch warning: %s)', async (key, labels, warned) => {
    const w = await open()
    await target(w, key)
    expect(w.findAllComponents(SwitchRow).map((c) => c.props('label'))).toEqual(labels)
    expect(w.find('.amber').exists()).toBe(warned)
    if (warned) expect(w.find('.amber').text()).toMatch(/^1 foto tem retoque de rosto/)
    expect(w.find('.section-label').text()).toBe('Destino')
    w.unmount()
  })

  it('editors found: the installed check, the open-when-done switch, the note otherwise', async () => {
    const seen = []
    const again = await open({
      findApps: () => {
        seen.push(bridge.listeners('export-progress'))
        return [LR, PS]
      },
    })
    expect(seen).toEqual([1]) // asked once, after subscribing to the progress
    expect(again.findAll('.target .installed').map((i) => i.element.parentElement.dataset.target)).toEqual(['lightroom', 'photoshop'])
    expect(again.find('.installed').attributes('title')).toBe('Instalado neste computador')
    const notes = {}
    for (const key of ['jpeg', 'lightroom-classic', 'lightroom', 'bridge', 'photoshop', 'originals']) {
      await target(again, key)
      const missing = again.find('.missing')
      notes[key] = [again.find('.open-when-done').exists(), missing.exists() ? missing.text() : '']
    }
    expect(notes).toEqual({
      jpeg: [false, ''],
      'lightroom-classic': [false, 'Lightroom Classic não foi encontrado neste computador; os arquivos ficam prontos para importar.'],
      lightroom: [true, ''],
      bridge: [false, 'Bridge não foi encontrado neste computador; os arquivos ficam prontos para importar.'],
      photoshop: [true, ''],
      originals: [false, ''],
    })
    again.unmount()
    expect(bridge.listeners('export-progress')).toBe(0)
  })

  it('the next opening shows the editors found last from its first frame, and looks again', async () => {
    const first = await open({ editors: [LR, PS] })
    first.unmount()
    store.closeDialog()
    let answer
    bridge.auto.find_apps = () => new Promise((resolve) => (answer = resolve))
    store.openExport()
    const w = mountWith(ExportModal, { store })
    const installed = () => w.findAll('.target .installed').map((i) => i.element.parentElement.dataset.target)
    expect(installed()).toEqual(['lightroom', 'photoshop'])
    await settle()
    answer([PS])
    await settle()
    expect(installed()).toEqual(['photoshop'])
    w.unmount()
  })
})

describe('running the export', () => {
  it('progress, the disabled ways out, then the outcome and the hand-over', async () => {
    const w = await open({ editors: [LR] })
    bridge.auto.open_in_app = () => null
    await pickFolder(w)
    await target(w, 'lightroom')
    await go(w).trigger('click')
    await settle()
    expect(go(w).text()).toBe('Exportando…')
    expect(w.find('.progress-text').text()).toBe('0 / 3')
    bridge.emit('export-progress', { albumId: 'A', phase: 'export', done: 2, total: 3 })
    await settle()
    expect(w.find('.progress-text').text()).toBe('2 / 3')
    expect(w.find('.bar-fill').element.style.width).toBe(`${(2 / 3) * 100}%`)
    expect(w.find('.cancel').attributes('disabled')).toBeDefined()
    expect(w.find('.modal-close').attributes('disabled')).toBeDefined()
    await w.find('.overlay').trigger('mousedown')
    await w.find('.overlay').trigger('click')
    expect(store.state.modal).toBe('export')

    const errors = Array.from({ length: 55 }, (_, i) => `IMG_${i}.CR2: negado`)
    bridge.of('export_album')[0].resolve({
      copied: 3, rendered: 0, files: ['/out/p1.jpg', '/out/p3.jpg', '/out/p4.cr2'], xmpWritten: 1, skipped: 0, errors, dest: '/out',
    })
    await settle()
    expect(w.find('.done-title').text()).toBe('Exportação concluída com falhas')
    expect(w.find('.done-line').text()).toBe('3 arquivos copiados. 1 XMP gravado.')
    expect(w.find('.warnings summary').text()).toBe('55 avisos')
    expect(w.find('.warnings').element.open).toBe(false)
    expect(w.findAll('.warnings li')).toHaveLength(50)
    expect(bridge.of('open_in_app').map((c) => c.args)).toEqual([
      { appPath: LR.path, paths: ['/out/p1.jpg', '/out/p3.jpg', '/out/p4.cr2'] },
    ])
    await w.find('.hand-over').trigger('click')
    expect(bridge.of('open_in_app')).toHaveLength(2)
    expect(w.find('.hand-over').text()).toBe('Abrir no Lightroom')
    await w.find('.reveal').trigger('click')
    await settle()
    expect(bridge.pluginCalls.at(-1)).toEqual(['opener|reveal_item_in_dir', { path: '/out/p1.jpg' }])
    const closed = store.openExport()
    await w.findAll('.centred .btn').at(0).trigger('click') // Fechar
    expect(store.state.modal).toBe(null)
    await expect(closed).resolves.toMatchObject({ copied: 3 })
    w.unmount()
  })

  it('a rendering export says so; without the open-when-done switch nothing is handed over', async () => {
    const w = await open({ editors: [PS] })
    await pickFolder(w)
    await target(w, 'photoshop')
    await flip(w, 'Abrir no Photoshop ao terminar')
    await go(w).trigger('click')
    await settle()
    expect(go(w).text()).toBe('Renderizando…')
    bridge.of('export_album')[0].resolve({ copied: 0, rendered: 3, files: ['/out/a.jpg'], xmpWritten: 0, skipped: 0, errors: [], dest: '/out' })
    await settle()
    expect(w.find('.done-title').text()).toBe('Exportação concluída')
    expect(w.find('.done-line').text()).toBe('3 fotos renderizadas.')
    expect(w.find('.warnings').exists()).toBe(false)
    expect(bridge.of('open_in_app')).toHaveLength(0)
    w.unmount()
  })

  it('an export that wrote nothing says it failed and shows why at once; nothing to reveal or hand over', async () => {
    const w = await open({ editors: [LR] })
    bridge.auto.open_in_app = () => null
    await pickFolder(w)
    await target(w, 'lightroom')
    await go(w).trigger('click')
    await settle()
    bridge.of('export_album')[0].resolve({
      copied: 0, rendered: 0, files: [], xmpWritten: 0, skipped: 0, errors: ['Não foi possível criar /out'], dest: '/out',
    })
    await settle()
    expect(w.find('.done').classes()).toContain('failed')
    expect(w.find('.done-title').text()).toBe('Falha na exportação')
    expect(w.find('.done-line').exists()).toBe(false)
    expect(w.find('.warnings').element.open).toBe(true)
    expect(w.findAll('.warnings li').map((li) => li.text())).toEqual(['Não foi possível criar /out'])
    expect(w.find('.reveal').exists()).toBe(false)
    expect(w.find('.hand-over').exists()).toBe(false)
    expect(bridge.of('open_in_app')).toHaveLength(0)
    await w.find('.centred .btn').trigger('click') // Fechar
    expect(store.state.modal).toBe(null)
    w.unmount()
  })

  it('an album name too long for a file name gives a prefix that fits, and the field keeps to it', async () => {
    ;({ store, bridge, storage } = testStore())
    bridge.auto.list_albums = () => []
    bridge.auto.find_apps = () => []
    bridge.auto.update_photos = () => ({})
    bridge.plugins['dialog|open'] = () => '/out'
    store.enterAlbum(album('A', photos(), { name: 'Casamento '.repeat(30), cull: { mode: 'custom' } }))
    store.openExport()
    const w = mountWith(ExportModal, { store })
    await settle()
    await w.find('[data-name="naming"][data-value="sequence"]').trigger('click')
    const field = w.find('.prefix')
    expect(field.element.value).toBe('Casamento_'.repeat(24) + 'Casamen') // 247 + "_NNN.jpg": 255 bytes
    await field.setValue('é'.repeat(130))
    expect(field.element.value).toBe('é'.repeat(123))
    await pickFolder(w)
    await go(w).trigger('click')
    await settle()
    expect(exported()[0].options.prefix).toBe('é'.repeat(123))
    w.unmount()
  })

  it('a refused export leaves the form as it was, ready again', async () => {
    const w = await open()
    await pickFolder(w)
    await w.find('.field input[type="range"]').setValue(65)
    await go(w).trigger('click')
    await settle()
    bridge.of('export_album')[0].reject('álbum não encontrado')
    await settle()
    expect(store.state.toasts.map((t) => t.text)).toEqual(['Falha na exportação: álbum não encontrado'])
    expect(w.find('.field b').text()).toBe('65')
    expect(go(w).attributes('disabled')).toBeUndefined()
    w.unmount()
  })

  it('closed while exporting: the outcome arrives as a toast and the next opening starts afresh', async () => {
    const w = await open({ editors: [LR] })
    await pickFolder(w)
    await target(w, 'lightroom')
    await go(w).trigger('click')
    await settle()
    store.state.modal = null // Escape
    w.unmount()
    bridge.of('export_album')[0].resolve({ copied: 1, rendered: 0, files: ['/out/p1.jpg'], xmpWritten: 1, skipped: 0, errors: [], dest: '/out' })
    await settle()
    expect(store.state.toasts.map((t) => t.text)).toEqual(['Exportação concluída: 1 arquivo copiado. 1 XMP gravado.'])
    expect(bridge.of('open_in_app')).toHaveLength(0)
    store.openExport()
    const again = mountWith(ExportModal, { store })
    await settle()
    expect(again.find('.done').exists()).toBe(false)
    expect(again.find('.folder-empty').exists()).toBe(true)
    again.unmount()
  })
})
