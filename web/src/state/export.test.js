import { describe, it, expect, vi } from 'vitest'
import { EXPORT_ERROR_MS } from './export.js'
import { TARGET_KEY } from '@/logic/export.js'
import { album, apart, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge, storage } from '@/testing/harness.js'

useStoreHarness()

const LR = { key: 'lightroom', name: 'Lightroom', path: '/Applications/Adobe Lightroom.app' }
const LRC = { key: 'lightroom-classic', name: 'Lightroom Classic', path: '/Applications/Adobe Lightroom Classic.app' }
const summary = (o = {}) => ({ copied: 2, rendered: 0, files: ['/out/p1.jpg', '/out/p2.jpg'], xmpWritten: 2, skipped: 0, errors: [], dest: '/out', ...o })
const options = (ids = ['p1', 'p2']) => ({ dest: '/out', photoIds: ids })
const plan = (o = {}) => ({ options: options(), target: 'lightroom', render: false, editor: LR, openWhenDone: true, ...o })

async function openAlbum() {
  make()
  await enter(album('A', apart(['p1', 'p2', 'p3'])))
}

describe('the export run', () => {
  it('sends the pending changes first, follows the progress and shows the outcome in the open dialog', async () => {
    await openAlbum()
    store.openExport()
    store.setUser(['p1'], { rating: 3 })
    const stop = await store.followExportProgress()
    const done = store.startExport(plan())
    expect(store.state.exportRun).toEqual({ target: 'lightroom', render: false, done: 0, total: 2 })
    await settle()
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== 'analyze_album' && c !== 'list_albums')).toEqual([
      'update_photos',
      'export_album',
    ])
    expect(bridge.of('export_album')[0].args).toEqual({ id: 'A', options: options() })

    bridge.emit('export-progress', { albumId: 'A', phase: 'export', done: 1, total: 2 })
    expect(store.state.exportRun).toMatchObject({ done: 1, total: 2 })
    bridge.auto.open_in_app = () => null
    bridge.of('export_album')[0].resolve(summary())
    await expect(done).resolves.toEqual(summary())
    expect(store.state.exportRun).toBe(null)
    expect(store.state.exportResult).toEqual({ summary: summary(), target: 'lightroom', editor: LR })
    expect(bridge.of('open_in_app').map((c) => c.args)).toEqual([{ appPath: LR.path, paths: ['/out/p1.jpg', '/out/p2.jpg'] }])
    stop()
    expect(bridge.listeners('export-progress')).toBe(0)
  })

  it('an export that ends with the dialog closed shows its outcome as a toast and hands nothing over', async () => {
    await openAlbum()
    store.openExport()
    const done = store.startExport(plan())
    await settle()
    store.state.modal = null // Escape while the export runs
    bridge.of('export_album')[0].resolve(summary({ errors: ['p2.jpg: negado'] }))
    await done
    expect(store.state.exportResult).toBe(null)
    expect(bridge.of('open_in_app')).toHaveLength(0)
    expect(store.state.toasts).toEqual([
      expect.objectContaining({
        text: 'Exportação concluída com falhas: 2 arquivos copiados. 2 XMP gravados. 1 aviso: p2.jpg: negado',
        kind: 'warn',
      }),
    ])
  })

  it('the outcome shows in the dialog opened again while the export ran', async () => {
    await openAlbum()
    store.openExport()
    const done = store.startExport(plan({ openWhenDone: false }))
    await settle()
    store.state.modal = null
    store.openExport()
    bridge.of('export_album')[0].resolve(summary())
    await done
    expect(store.state.exportResult.summary).toEqual(summary())
    expect(store.state.toasts).toEqual([])
    expect(bridge.of('open_in_app')).toHaveLength(0)
  })

  it('a refused export shows its text for 6 seconds and leaves no run', async () => {
    await openAlbum()
    store.openExport()
    const done = store.startExport(plan())
    await settle()
    bridge.of('export_album')[0].reject('álbum não encontrado')
    await expect(done).resolves.toBe(null)
    expect(store.state.exportRun).toBe(null)
    expect(store.state.exportResult).toBe(null)
    expect(store.state.toasts.map((t) => [t.text, t.kind])).toEqual([['Falha na exportação: álbum não encontrado', 'error']])
    await vi.advanceTimersByTimeAsync(EXPORT_ERROR_MS - 10)
    expect(store.state.toasts).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(20)
    expect(store.state.toasts).toHaveLength(0)
  })

  it('one export at a time, and none without an album', async () => {
    make()
    await expect(store.startExport(plan())).resolves.toBe(null)
    await enter(album('A', apart(['p1'])))
    const first = store.startExport(plan())
    await expect(store.startExport(plan())).resolves.toBe(null)
    await settle()
    expect(bridge.of('export_album')).toHaveLength(1)
    bridge.of('export_album')[0].resolve(summary())
    await first
  })
})

describe('hand-over and the other services of the dialog', () => {
  it.each([
    ['Lightroom Classic gets the folder', LRC, 3, [['/out']], []],
    ['Lightroom gets the first 60 of 61 and a warning', LR, 61, [null], ['Abrindo as 60 primeiras no Lightroom.']],
  ])('%s', async (_, editor, n, paths, warnings) => {
    make()
    bridge.auto.open_in_app = () => null
    const files = Array.from({ length: n }, (_, i) => `/out/f${i}.jpg`)
    await store.openInEditor(editor, summary({ files }))
    const sent = bridge.of('open_in_app').map((c) => c.args)
    expect(sent).toEqual([{ appPath: editor.path, paths: paths[0] ?? files.slice(0, 60) }])
    expect(store.state.toasts.map((t) => t.text)).toEqual(warnings)
  })

  it('a refused hand-over names the editor; nothing happens without an editor or a result', async () => {
    make()
    bridge.auto.open_in_app = () => {
      throw 'programa não encontrado'
    }
    await store.openInEditor(LR, summary())
    await store.openInEditor(null, summary())
    await store.openInEditor(LR, null)
    expect(bridge.of('open_in_app')).toHaveLength(1)
    expect(store.state.toasts.map((t) => [t.text, t.kind])).toEqual([
      ['Não foi possível abrir o Lightroom: programa não encontrado', 'error'],
    ])
  })

  it('the editor list is empty when the lookup fails', async () => {
    make()
    bridge.auto.find_apps = () => [LR]
    await expect(store.findEditors()).resolves.toEqual([LR])
    bridge.auto.find_apps = () => {
      throw 'falhou'
    }
    await expect(store.findEditors()).resolves.toEqual([])
    expect(store.state.toasts).toEqual([])
  })

  it('the remembered target', () => {
    make({ [TARGET_KEY]: 'bridge' })
    expect(store.exportTarget()).toBe('bridge')
    store.rememberExportTarget('photoshop')
    expect(storage.getItem(TARGET_KEY)).toBe('photoshop')
    make({ [TARGET_KEY]: 'nada' })
    expect(store.exportTarget()).toBe('jpeg')
  })

  it('the folder dialog starts in the album folder; a cancelled one answers null', async () => {
    make()
    bridge.plugins['dialog|open'] = () => '/destino'
    await expect(store.chooseExportFolder('/fotos/A')).resolves.toBe('/destino')
    bridge.plugins['dialog|open'] = () => null
    await expect(store.chooseExportFolder('/fotos/A')).resolves.toBe(null)
    expect(bridge.pluginCalls.at(-1)).toEqual([
      'dialog|open',
      { directory: true, multiple: false, title: 'Para onde exportar?', defaultPath: '/fotos/A' },
    ])
  })

  it('"Mostrar na pasta" reveals the first file, else the folder', async () => {
    make()
    await store.revealExported(summary())
    await store.revealExported(summary({ files: [] }))
    expect(bridge.pluginCalls.map(([, a]) => a.path)).toEqual(['/out/p1.jpg', '/out'])
  })
})
