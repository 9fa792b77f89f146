import { describe, it, expect, vi, afterEach } from 'vitest'
import { nextTick } from 'vue'
import TopBar from './TopBar.vue'
import { testStore, album, apart, profile, settle } from '@/testing'
import { mountWith } from '@/testing/mount.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

function mountBar({ session = { provider: 'dravo', profile: profile(), offline: false }, inAlbum = false } = {}) {
  const { store, bridge } = testStore()
  Object.assign(bridge.auto, { list_albums: () => [], update_photos: () => ({}) })
  store.state.session = session
  if (inAlbum) store.enterAlbum(album('A', apart(['p1', 'p2']), { name: 'Casamento Ana e Rui' }))
  wrapper = mountWith(TopBar, { store, attachTo: document.body })
  return { store, state: store.state, bridge }
}

describe('top bar', () => {
  it('on the album list: the crumb "Álbuns" is current, no view switcher, no search', () => {
    mountBar()
    expect(wrapper.find('.crumb.current').text()).toBe('Álbuns')
    expect(wrapper.find('.views').exists()).toBe(false)
    expect(wrapper.find('.centre').attributes()).toHaveProperty('data-drag-region')
    expect(wrapper.find('.search').exists()).toBe(false)
    expect(wrapper.find('.cull-pill').exists()).toBe(false)
    expect(wrapper.find('[title="Atalhos (?)"]').exists()).toBe(true)
    expect(wrapper.find('[title="Ajustes"]').exists()).toBe(true)
  })

  it('in an album: its name as the current crumb, the view switcher, the search and the selection pill', async () => {
    const { state, store } = mountBar({ inAlbum: true })
    await settle()
    await nextTick()
    expect(wrapper.find('.crumb.current').text()).toBe('Casamento Ana e Rui')
    expect(wrapper.findAll('.view-btn').map((b) => b.text())).toEqual(['Grade', 'Comparar', 'Lupa', 'Editar'])
    expect(wrapper.find('.view-btn.on').text()).toBe('Grade')
    await wrapper.find('[data-view="edit"]').trigger('click')
    expect(state.view).toBe('edit')
    expect(wrapper.find('.view-btn.on').text()).toBe('Editar')
    expect(wrapper.find('.cull-pill').text()).toBe('IA: ' + store.cullLabel)
    state.modal = null
    await wrapper.find('.cull-pill').trigger('click')
    expect(state.modal).toBe('cull')
  })

  it('the logo and the crumb go home', async () => {
    const { state } = mountBar({ inAlbum: true })
    await settle()
    await wrapper.find('.logo').trigger('click')
    expect(state.screen).toBe('home')
    expect(wrapper.find('.logo').attributes('title')).toBe('Álbuns')
  })

  it('the search field is bound to the search; Escape empties it and leaves the field', async () => {
    const { state } = mountBar({ inAlbum: true })
    await settle()
    await nextTick()
    const input = wrapper.find('.search input')
    expect(input.attributes('placeholder')).toBe('Buscar fotos…')
    expect(input.attributes('spellcheck')).toBe('false')
    expect(wrapper.find('.search .kbd').text()).toBe('Ctrl K')
    await input.setValue('IMG_00')
    expect(state.search).toBe('IMG_00')
    input.element.focus()
    await input.trigger('keydown', { key: 'Escape' })
    expect(state.search).toBe('')
    expect(document.activeElement).not.toBe(input.element)
  })

  it('the shortcuts and settings buttons open their dialogs', async () => {
    const { state } = mountBar()
    await wrapper.find('[title="Atalhos (?)"]').trigger('click')
    expect(state.modal).toBe('shortcuts')
    await wrapper.find('[title="Ajustes"]').trigger('click')
    expect(state.modal).toBe('settings')
  })
})

describe('account button and menu', () => {
  it('shows the initials, the avatar when there is one, and the initials again when it fails', async () => {
    mountBar({ session: { provider: 'olvo', profile: profile({ name: 'Ana Souza', avatar: 'https://example.com/a.png' }), offline: false } })
    const img = wrapper.find('.avatar img')
    expect(img.attributes('src')).toBe('https://example.com/a.png')
    expect(wrapper.find('.avatar').attributes('title')).toBe('Ana Souza')
    await img.trigger('error')
    expect(wrapper.find('.avatar img').exists()).toBe(false)
    expect(wrapper.find('.avatar').text()).toBe('AS')
  })

  it('marks an offline sign-in with the amber dot', async () => {
    const { state } = mountBar({ session: { provider: 'olvo', profile: profile(), offline: true } })
    expect(wrapper.find('.offline').attributes('title')).toBe('Sem conexão: usando a sessão salva')
    state.session = { ...state.session, offline: false }
    await nextTick()
    expect(wrapper.find('.offline').exists()).toBe(false)
  })

  it('the menu names the account and its provider, and closes on a press outside it', async () => {
    mountBar({ session: { provider: 'dravo', profile: profile({ name: 'Ana Souza', email: 'ana@example.com', org: 'Estúdio Luz' }), offline: false } })
    await wrapper.find('.avatar').trigger('click')
    const menu = wrapper.find('.account-menu')
    expect(menu.find('.who-name').text()).toBe('Ana Souza')
    expect(menu.find('.who-email').text()).toBe('ana@example.com')
    expect(menu.find('.who-provider').text()).toBe('Dravo · Estúdio Luz')
    // A press inside the menu keeps it.
    menu.element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('.account-menu').exists()).toBe(true)
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('.account-menu').exists()).toBe(false)
    // The button opens and closes it.
    await wrapper.find('.avatar').trigger('click')
    await wrapper.find('.avatar').trigger('click')
    expect(wrapper.find('.account-menu').exists()).toBe(false)
  })

  it('"Ajustes" opens the settings, "Sair" signs out; both close the menu', async () => {
    const { store, state } = mountBar({ session: { provider: 'olvo', profile: profile({ org: null }), offline: false } })
    store.signOut = vi.fn()
    await wrapper.find('.avatar').trigger('click')
    expect(wrapper.find('.who-provider').text()).toBe('olvo')
    await wrapper.findAll('.menu-item')[0].trigger('click')
    expect(state.modal).toBe('settings')
    expect(wrapper.find('.account-menu').exists()).toBe(false)
    await wrapper.find('.avatar').trigger('click')
    await wrapper.find('[data-action="sign-out"]').trigger('click')
    expect(store.signOut).toHaveBeenCalledOnce()
    expect(wrapper.find('.account-menu').exists()).toBe(false)
  })
})
