import { describe, it, expect } from 'vitest'
import { createSSRApp } from 'vue'
import { renderToString } from 'vue/server-renderer'
import App from './App.vue'
import { STORE_KEY } from '@/state/index.js'
import { testStore, albumSummary, settle } from '@/testing'
import { mountWith } from '@/testing/mount.js'

const HOSTILE = '<img src=x onerror="alert(1)">'

describe('start page', () => {
  it('shows the version and the albums the native side lists', async () => {
    const { store, bridge } = testStore()
    bridge.auto.list_albums = () => [albumSummary('a', { name: 'Casamento' }), albumSummary('b', { name: 'Ensaio' })]
    const wrapper = mountWith(App, { store })
    await settle()
    expect(wrapper.find('.version').text()).toBe('Versão 1.0.0')
    expect(wrapper.findAll('.album-list li').map((li) => li.text())).toEqual(['Casamento', 'Ensaio'])
    expect(wrapper.find('.albums').text()).toBe('2 álbuns')
    wrapper.unmount()
  })
})

describe('native texts on the page', () => {
  it('album names and toasts are rendered as text', async () => {
    const { store } = testStore()
    store.state.albums = [{ id: 'a', name: HOSTILE }, { id: 'b', name: 'Casamento & festa' }]
    store.toast('Erro ao salvar: ' + HOSTILE, 'error')
    const html = await renderToString(createSSRApp(App).provide(STORE_KEY, store))
    expect(html).not.toContain('<img')
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;')
    expect(html).toContain('Casamento &amp; festa')
    expect(html).toContain('2 álbuns')
  })

  it('no source renders markup from data', () => {
    const sources = import.meta.glob(['./**/*.{vue,js}', '!./**/*.test.js'], { query: '?raw', import: 'default', eager: true })
    expect(Object.keys(sources)).toContain('./state/index.js')
    const offending = Object.keys(sources).filter((f) => /v-html|innerHTML|outerHTML|insertAdjacentHTML/.test(sources[f]))
    expect(offending).toEqual([])
  })
})
