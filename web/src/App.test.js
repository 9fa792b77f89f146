import { describe, it, expect } from 'vitest'
import { createSSRApp } from 'vue'
import { renderToString } from 'vue/server-renderer'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import App from './App.vue'
import { createStore } from './store.js'
import { fakeBridge, mapStorage } from './testing/fakes.js'

const HOSTILE = '<img src=x onerror="alert(1)">'

describe('native texts on the page', () => {
  it('album names and toasts are rendered as text', async () => {
    const bridge = fakeBridge()
    const store = createStore({ bridge, storage: mapStorage(), document: null })
    store.state.albums = [{ id: 'a', name: HOSTILE }, { id: 'b', name: 'Casamento & festa' }]
    store.toast('Erro ao salvar: ' + HOSTILE, 'error')
    const html = await renderToString(createSSRApp(App).provide('store', store).provide('bridge', bridge))
    expect(html).not.toContain('<img')
    expect(html).toContain('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;')
    expect(html).toContain('Casamento &amp; festa')
    expect(html).toContain('2 álbuns')
  })

  it('no source renders markup from data', () => {
    const files = []
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name)
        if (statSync(path).isDirectory()) walk(path)
        else if (/\.(vue|js)$/.test(name) && !name.endsWith('.test.js')) files.push(path)
      }
    }
    walk(new URL('.', import.meta.url).pathname)
    const offending = files.filter((f) => /v-html|innerHTML|outerHTML|insertAdjacentHTML/.test(readFileSync(f, 'utf8')))
    expect(offending).toEqual([])
  })
})
