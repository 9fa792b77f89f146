import { describe, it, expect, vi, afterEach } from 'vitest'
import { createSSRApp, nextTick } from 'vue'
import { renderToString } from 'vue/server-renderer'
import App from './App.vue'
import { RETRY_MAX_MS, STORE_KEY } from '@/state/index.js'
import { testStore, album, apart, profile, settle } from '@/testing'
import { mountWith } from '@/testing/mount.js'
import LoginView from '@/views/LoginView.vue'
import HomeView from '@/views/HomeView.vue'
import AlbumView from '@/views/AlbumView.vue'
import Sidebar from '@/components/layout/Sidebar.vue'
import EditPanel from '@/components/editor/EditPanel.vue'
import TopBar from '@/components/layout/TopBar.vue'

// The sign-in screen stands in as a plain element that can report "done":
// its own steps (and its animation player) are tested beside it.
vi.mock('@/views/LoginView.vue', async () => {
  const { defineComponent, h } = await import('vue')
  return { default: defineComponent({ name: 'LoginView', emits: ['done'], render: () => h('main', { class: 'login' }) }) }
})

const HOSTILE = '<img src=x onerror="alert(1)">'
const SESSION = Object.freeze({ provider: 'dravo', profile: profile({ name: 'Ana Souza' }), offline: false })

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

/**
 * Mounts App over a scripted bridge. `session`: what the sign-in check
 * answers (a promise keeps it pending); `answers`: automatic command answers.
 */
function mountApp({ session = null, answers = {}, loadModels = vi.fn() } = {}) {
  const { store, bridge } = testStore()
  Object.assign(bridge.auto, { list_albums: () => [], update_photos: () => ({}), startup_folder: () => null, ...answers })
  store.restoreSession = vi.fn(() => Promise.resolve(session))
  store.loadModels = loadModels
  wrapper = mountWith(App, { store, attachTo: document.body })
  return { store, bridge, state: store.state, loadModels }
}

/** Mounts App signed in, with an album of the photos `ids` open. */
async function openAlbum(ids) {
  const opened = mountApp({ session: SESSION })
  await settle()
  opened.store.enterAlbum(album('A', apart(ids)))
  await settle()
  await nextTick()
  return opened
}

const press = (key, o = {}) => window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...o }))

describe('what the window shows', () => {
  it('the splash until the sign-in check ends, then the sign-in screen without a sign-in', async () => {
    let answer
    const { state } = mountApp({ session: new Promise((r) => (answer = r)) })
    await settle()
    expect(wrapper.find('.splash img').exists()).toBe(true)
    expect(wrapper.find('.splash').attributes()).toHaveProperty('data-drag-region')
    expect(state.authReady).toBe(false)
    answer(null)
    await settle()
    await nextTick()
    expect(state.authReady).toBe(true)
    expect(wrapper.find('.splash').exists()).toBe(false)
    expect(wrapper.findComponent(LoginView).exists()).toBe(true)
    expect(wrapper.findComponent(TopBar).exists()).toBe(false)
  })

  it('with a restored sign-in: the top bar over the album list, and the version from the shell', async () => {
    const { state } = mountApp({ session: SESSION })
    await settle()
    await nextTick()
    expect(state.session).toEqual(SESSION)
    expect(state.version).toBe('1.0.0')
    expect(wrapper.findComponent(TopBar).exists()).toBe(true)
    expect(wrapper.findComponent(HomeView).exists()).toBe(true)
    expect(wrapper.findComponent(AlbumView).exists()).toBe(false)
  })

  it('an open album shows the album view with the sidebar, or with the develop panel in the view "edit"', async () => {
    const { state } = await openAlbum(['p1', 'p2'])
    const shown = () => [HomeView, AlbumView, Sidebar, EditPanel].map((c) => wrapper.findComponent(c).exists())
    expect(shown()).toEqual([false, true, true, false])
    state.view = 'edit'
    await nextTick()
    expect(shown()).toEqual([false, true, false, true])
    // The album screen without an album shows nothing in the body.
    state.album = null
    await nextTick()
    expect(shown()).toEqual([false, false, false, false])
  })

  it('a failed version query leaves the version empty', async () => {
    const { store, bridge } = testStore()
    bridge.plugins['app|version'] = () => {
      throw 'sem versão'
    }
    store.restoreSession = async () => null
    wrapper = mountWith(App, { store })
    await settle()
    expect(store.state.authReady).toBe(true)
    expect(store.state.version).toBe('')
  })
})

describe('the start-up step', () => {
  it('opens the start-up folder, sets its view as answered and loads the models 800 ms later', async () => {
    vi.useFakeTimers()
    const { bridge, state, loadModels } = mountApp({
      session: SESSION,
      answers: {
        startup_folder: () => '/fotos/Casamento',
        open_folder: ({ path }) => album('C', apart(['p1']), { path }),
        startup_view: () => 'mosaico',
      },
    })
    await vi.advanceTimersByTimeAsync(0)
    expect(bridge.of('open_folder').map((c) => c.args)).toEqual([{ path: '/fotos/Casamento' }])
    expect(state.screen).toBe('album')
    // A view answer that names no view is stored unchanged.
    expect(state.view).toBe('mosaico')
    await vi.advanceTimersByTimeAsync(790)
    expect(loadModels).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(10)
    expect(loadModels).toHaveBeenCalledOnce()
  })

  it.each([
    ['a rejected startup_folder counts as no folder', { startup_folder: () => { throw 'erro' } }],
    ['no folder named', { startup_folder: () => null }],
    ['an empty folder text', { startup_folder: () => '' }],
  ])('%s: nothing opens and the models still load', async (_, answers) => {
    vi.useFakeTimers()
    const { bridge, state, loadModels } = mountApp({ session: SESSION, answers })
    await vi.advanceTimersByTimeAsync(800)
    expect(bridge.of('open_folder')).toEqual([])
    expect(bridge.of('startup_view')).toEqual([])
    expect(state.screen).toBe('home')
    expect(loadModels).toHaveBeenCalledOnce()
  })

  it('a rejected startup_view or a failed model load is ignored', async () => {
    vi.useFakeTimers()
    const loadModels = vi.fn(() => Promise.reject(new Error('sem modelos')))
    const { state } = mountApp({
      session: SESSION,
      loadModels,
      answers: {
        startup_folder: () => '/fotos/A',
        open_folder: ({ path }) => album('A', apart(['p1']), { path }),
        startup_view: () => {
          throw 'erro'
        },
      },
    })
    await vi.advanceTimersByTimeAsync(1000)
    expect(state.view).toBe('grid')
    expect(loadModels).toHaveBeenCalledOnce()
    expect(state.toasts).toEqual([])
  })

  it('runs after a sign-in on the sign-in screen, and not again after signing out and in', async () => {
    vi.useFakeTimers()
    const { store, bridge, state, loadModels } = mountApp({
      answers: {
        startup_folder: () => '/fotos/A',
        open_folder: ({ path }) => album('A', apart(['p1']), { path }),
        startup_view: () => null,
        session_clear: () => null,
      },
    })
    await vi.advanceTimersByTimeAsync(0)
    expect(bridge.of('startup_folder')).toEqual([])
    wrapper.findComponent(LoginView).vm.$emit('done', SESSION)
    await vi.advanceTimersByTimeAsync(800)
    expect(state.session).toEqual(SESSION)
    expect(bridge.of('open_folder')).toHaveLength(1)
    expect(loadModels).toHaveBeenCalledOnce()

    await store.signOut()
    await nextTick()
    expect(wrapper.findComponent(LoginView).exists()).toBe(true)
    wrapper.findComponent(LoginView).vm.$emit('done', SESSION)
    await vi.advanceTimersByTimeAsync(2000)
    expect(bridge.of('startup_folder')).toHaveLength(1)
    expect(bridge.of('open_folder')).toHaveLength(1)
    expect(loadModels).toHaveBeenCalledOnce()
    expect(state.screen).toBe('home')
  })
})

describe('keys and drops on the window', () => {
  it('a key press on the window reaches the handler: "?" shows the shortcuts, Escape closes them', async () => {
    const { state } = mountApp({ session: SESSION })
    await settle()
    state.screen = 'album'
    await nextTick()
    press('?')
    await nextTick()
    expect(state.modal).toBe('shortcuts')
    expect(wrapper.find('[role="dialog"]').text()).toContain('Atalhos de teclado')
    press('Escape')
    await nextTick()
    expect(state.modal).toBeNull()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
  })

  it('an Enter handled on a focused button is prevented: the button is not pressed', async () => {
    const { state } = await openAlbum(['p1', 'p2'])
    const button = wrapper.find('[data-view="compare"]').element
    button.focus()
    const e = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    button.dispatchEvent(e)
    expect(e.defaultPrevented).toBe(true)
    expect(state.view).toBe('loupe')
  })

  it('the modifier with "k" focuses the search field and selects its text', async () => {
    const { state } = await openAlbum(['p1'])
    state.search = 'IMG'
    await nextTick()
    const input = wrapper.find('.search input').element
    const e = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true })
    input.dispatchEvent(e)
    expect(e.defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(input)
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 3])
  })

  it('a drag over the window shows the drop zone; the drop opens the folder', async () => {
    const { bridge, state } = mountApp({
      session: SESSION,
      answers: { open_folder: ({ path }) => album('D', apart(['p1']), { path }) },
    })
    await settle()
    bridge.emit('drag-enter', { paths: ['/fotos/Dia'], position: { x: 1, y: 1 } })
    await nextTick()
    expect(wrapper.find('.dropzone').text()).toBe('Solte a pasta para criar o álbum')
    bridge.emit('drag-drop', { paths: ['/fotos/Dia'], position: { x: 1, y: 1 } })
    await settle()
    await nextTick()
    expect(wrapper.find('.dropzone').exists()).toBe(false)
    expect(state.album.path).toBe('/fotos/Dia')
  })

  it('closing the window sends the marks still waiting for their batch, saying so, and lets it go once they are saved', async () => {
    const { bridge, store } = await openAlbum(['p1', 'p2'])
    store.state.modal = null
    delete bridge.auto.update_photos // saves stay pending until answered here
    press('p')
    expect(bridge.of('update_photos')).toHaveLength(0) // the batch waits 400 ms
    const [closing] = bridge.emit('close-requested', null)
    let answer
    closing.then((v) => (answer = v))
    await settle()
    await nextTick()
    const [save] = bridge.of('update_photos')
    expect(save.args).toEqual({ id: 'A', patches: [{ id: 'p1', user: store.photoById.get('p1').user }] })
    expect(save.args.patches[0].user.pick).toBe(1)
    expect(wrapper.find('.modal-title').text()).toBe('Salvando…')
    expect(answer).toBeUndefined() // until the native side answers
    save.resolve({})
    await settle()
    await nextTick()
    expect(answer).toBe(true)
    expect(wrapper.find('.overlay').exists()).toBe(false)
    // Nothing waiting: the close is answered at once, without a call.
    await expect(bridge.emit('close-requested', null)[0]).resolves.toBe(true)
    expect(bridge.of('update_photos')).toHaveLength(1)
  })

  it('a failed save leaves a lasting notice until it is stored; a close then asks, and "Cancelar" keeps the window', async () => {
    vi.useFakeTimers()
    const { bridge, store, state } = await openAlbum(['p1', 'p2'])
    state.modal = null
    bridge.auto.update_photos = () => {
      throw 'Read-only file system (os error 30)'
    }
    press('3')
    await vi.advanceTimersByTimeAsync(400)
    await nextTick()
    const notice = wrapper.find('.save-status')
    expect(notice.text()).toBe(
      'Não foi possível salvar as alterações1 foto não salva · tentando de novoRead-only file system (os error 30)',
    )
    await vi.advanceTimersByTimeAsync(10000) // the error toast goes, the notice stays
    await nextTick()
    expect(wrapper.find('.toast:not(.save-status)').exists()).toBe(false)
    expect(wrapper.find('.save-status').exists()).toBe(true)

    const [closing] = bridge.emit('close-requested', null)
    await vi.advanceTimersByTimeAsync(0)
    await nextTick()
    expect(wrapper.find('.modal-title').text()).toBe('Não foi possível salvar as alterações')
    expect(wrapper.find('.close-dialog .failed').text()).toBe(
      '1 foto com alterações não salvas. O Quorvel continua tentando e fecha a janela assim que conseguir.',
    )
    expect(wrapper.findAll('.modal-footer button').map((b) => b.text())).toEqual(['Cancelar', 'Fechar mesmo assim'])
    await wrapper.find('.modal-footer .stay').trigger('click')
    await expect(closing).resolves.toBe(false)

    bridge.auto.update_photos = () => ({})
    await vi.advanceTimersByTimeAsync(RETRY_MAX_MS)
    await nextTick()
    expect(wrapper.find('.save-status').exists()).toBe(false)
    expect(store.photoById.get('p1').user.rating).toBe(3)
    expect(bridge.of('update_photos').at(-1).args.patches).toEqual([{ id: 'p1', user: { rating: 3 } }])
  })

  it('removing the app removes its key and drag listeners', async () => {
    const { bridge, state } = mountApp({ session: SESSION })
    await settle()
    expect(bridge.listeners('drag-drop')).toBe(1)
    expect(bridge.listeners('close-requested')).toBe(1)
    wrapper.unmount()
    wrapper = null
    await settle()
    expect(bridge.listeners('drag-drop')).toBe(0)
    expect(bridge.listeners('close-requested')).toBe(0)
    state.screen = 'album'
    press('?')
    expect(state.modal).toBeNull()
  })
})

describe('toasts', () => {
  it('stand newest last, with the icon of their kind; also over the sign-in screen', async () => {
    const { store } = mountApp()
    await settle()
    store.toast('Salvo', 'info')
    store.toast('Cuidado', 'warn')
    store.toast('Falhou', 'error')
    await nextTick()
    const toasts = wrapper.findAll('.toast')
    expect(toasts.map((t) => [t.attributes('data-kind'), t.text()])).toEqual([
      ['info', 'Salvo'],
      ['warn', 'Cuidado'],
      ['error', 'Falhou'],
    ])
    expect(wrapper.findComponent(LoginView).exists()).toBe(true)
  })

  it.each([
    ['/?reload=crash', 'A janela foi recarregada depois de uma falha.'],
    ['/?reload=outra', null],
    ['/', null],
  ])('a page loaded at %s tells of a reload after a failure: %s', async (address, text) => {
    window.history.replaceState(null, '', address)
    try {
      vi.useFakeTimers()
      const { state } = mountApp({ session: SESSION })
      await vi.advanceTimersByTimeAsync(0)
      expect(state.toasts.map((t) => [t.kind, t.text])).toEqual(text ? [['warn', text]] : [])
      // A reload by hand afterwards is an ordinary one.
      if (text) expect(window.location.search).toBe('')
      await vi.advanceTimersByTimeAsync(7900)
      expect(state.toasts).toHaveLength(text ? 1 : 0)
      await vi.advanceTimersByTimeAsync(100)
      expect(state.toasts).toEqual([])
    } finally {
      window.history.replaceState(null, '', '/')
    }
  })
})

describe('native texts on the page', () => {
  it('album names, profile names and toasts are rendered as text', async () => {
    const { store } = testStore()
    store.state.authReady = true
    store.state.session = { provider: 'olvo', profile: profile({ name: HOSTILE, org: HOSTILE }), offline: true }
    store.state.screen = 'album'
    store.state.album = album(HOSTILE, [], { name: HOSTILE + ' & festa' })
    store.toast('Erro ao salvar: ' + HOSTILE, 'error')
    const html = await renderToString(createSSRApp(App).provide(STORE_KEY, store))
    expect(html).not.toContain('<img src=x')
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; festa')
    expect(html).toContain('Erro ao salvar: &lt;img')
  })

  it('no source renders markup from data', () => {
    const sources = import.meta.glob(['./**/*.{vue,js}', '!./**/*.test.js'], { query: '?raw', import: 'default', eager: true })
    expect(Object.keys(sources)).toContain('./state/index.js')
    const offending = Object.keys(sources).filter((f) => /v-html|innerHTML|outerHTML|insertAdjacentHTML/.test(sources[f]))
    expect(offending).toEqual([])
  })
})
