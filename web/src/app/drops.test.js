import { describe, it, expect, vi } from 'vitest'
import { album, apart, profile, settle } from '@/testing'
import { useStoreHarness, make, enter, store, bridge } from '@/testing/harness.js'
import { createDropHandlers } from './drops.js'

useStoreHarness()

function signedIn() {
  make()
  store.state.session = { provider: 'olvo', profile: profile(), offline: false }
  const shown = []
  const drops = createDropHandlers(store, (on) => shown.push(on))
  return { drops, shown }
}

const drop = (...paths) => ({ event: 'drag-drop', payload: { paths, position: { x: 10, y: 10 } } })
const opened = () => bridge.of('open_folder').map((c) => c.args.path)

describe('dropped folders', () => {
  it('the drop zone shows from enter and over until leave or drop', () => {
    const { drops, shown } = signedIn()
    drops.enter({ payload: { paths: ['/fotos/A'] } })
    drops.over({ payload: { position: {} } })
    drops.leave({ payload: {} })
    drops.enter({})
    drops.drop(drop())
    expect(shown).toEqual([true, true, false, true, false])
  })

  it('a dropped folder is opened as an album', async () => {
    const { drops } = signedIn()
    bridge.auto.open_folder = ({ path }) => album('A', apart(['p1']), { path })
    await drops.drop(drop('/fotos/Casamento', '/fotos/Outro'))
    expect(opened()).toEqual(['/fotos/Casamento'])
    expect(store.state.album.path).toBe('/fotos/Casamento')
    expect(store.state.screen).toBe('album')
  })

  it('a folder named like a file ("Viagem.2024") opens itself, not its parent', async () => {
    const { drops } = signedIn()
    bridge.auto.open_folder = ({ path }) => album('V', apart(['p1']), { path })
    await drops.drop(drop('/fotos/Viagem.2024'))
    expect(opened()).toEqual(['/fotos/Viagem.2024/'])
    expect(store.state.album.path).toBe('/fotos/Viagem.2024/')
  })

  it('a dropped file that the native side refuses as a folder opens the folder holding it', async () => {
    const { drops } = signedIn()
    bridge.auto.open_folder = ({ path }) => {
      // A file asked for as a folder cannot be resolved.
      if (path.endsWith('.jpg/')) throw 'pasta inválida'
      return album('C', apart(['p1']), { path })
    }
    await drops.drop(drop('/fotos/Casamento/IMG_0001.jpg'))
    expect(opened()).toEqual(['/fotos/Casamento/IMG_0001.jpg/', '/fotos/Casamento'])
    expect(store.state.album.path).toBe('/fotos/Casamento')
  })

  it.each([
    ['another failure of a file-like path', '/fotos/IMG_0001.jpg', 'Permission denied (os error 13)'],
    ['a refusal of a path that does not look like a file', '/fotos/Casamento', 'pasta inválida'],
  ])('%s is shown and opens nothing else', async (_, path, text) => {
    const { drops } = signedIn()
    bridge.auto.open_folder = () => {
      throw text
    }
    await drops.drop(drop(path))
    expect(opened()).toEqual([path.endsWith('.jpg') ? path + '/' : path])
    expect(store.state.album).toBeNull()
    expect(store.state.toasts.map((t) => [t.kind, t.text])).toEqual([['error', 'Não foi possível abrir a pasta: ' + text]])
  })

  it('drops while a dialog is open are ignored: the album under it never changes', async () => {
    const { drops, shown } = signedIn()
    bridge.auto.open_folder = ({ path }) => album(path, apart(['p1']), { path })
    await enter(album('A', apart(['p1'])))
    store.openExport()
    drops.enter({ payload: { paths: ['/fotos/B'] } })
    await drops.drop(drop('/fotos/B'))
    await settle()
    expect(shown).toEqual([false, false])
    expect(opened()).toEqual([])
    expect(store.state.album.id).toBe('A')
    expect(store.state.modal).toBe('export')
  })

  it('without a sign-in nothing shows and nothing opens; a drop without a path does nothing', async () => {
    const { drops, shown } = signedIn()
    store.state.session = null
    drops.enter({})
    await drops.drop(drop('/fotos/A'))
    store.state.session = { provider: 'olvo', profile: profile() }
    await drops.drop({ payload: { paths: [] } })
    await drops.drop({})
    expect(shown).toEqual([false, false, false, false])
    expect(opened()).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })
})
