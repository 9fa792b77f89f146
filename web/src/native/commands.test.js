import { describe, it, expect } from 'vitest'
import { createApi } from './commands.js'
import { fakeBridge } from '@/testing/bridge.js'

describe('command wrappers', () => {
  it('send each command with its named arguments', async () => {
    const bridge = fakeBridge()
    const api = createApi(bridge)
    const sent = [
      [() => api.analyzeAlbum('A'), ['analyze_album', { id: 'A', force: false }]],
      [() => api.addAnalysisTime('A', 1234.6), ['add_analysis_time', { id: 'A', ms: 1235 }]],
      [() => api.addAnalysisTime('A', -5), ['add_analysis_time', { id: 'A', ms: 0 }]],
      [() => api.saveMask('A', 'p', new Uint8Array([137, 80])), ['save_mask', { id: 'A', photoId: 'p', png: [137, 80] }]],
      [() => api.openInApp('/Apps/x', ['/a']), ['open_in_app', { appPath: '/Apps/x', paths: ['/a'] }]],
      [() => api.updatePhotos('A', [{ id: 'p', user: { rating: 1 } }]), ['update_photos', { id: 'A', patches: [{ id: 'p', user: { rating: 1 } }] }]],
      [() => api.startupView(), ['startup_view', undefined]],
      [() => api.sessionSave('olvo', 't', undefined, { name: 'A' }), ['session_save', { provider: 'olvo', accessToken: 't', refreshToken: null, profile: { name: 'A' } }]],
      [() => api.authApi({ provider: 'dravo', method: 'GET', path: '/me' }), ['auth_api', { call: { provider: 'dravo', method: 'GET', path: '/me' } }]],
    ]
    for (const [, [cmd]] of sent) bridge.auto[cmd] = () => null
    for (const [send] of sent) await send()
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual(sent.map(([, want]) => want))
  })

  it('framework services go through the shell with their arguments', async () => {
    const bridge = fakeBridge()
    bridge.plugins['dialog|open'] = () => '/fotos/Casamento'
    const api = createApi(bridge)
    await expect(api.appVersion()).resolves.toBe('1.0.0')
    await expect(api.chooseFolder('Escolha a pasta')).resolves.toBe('/fotos/Casamento')
    await api.chooseFolder('Para onde exportar?', '/fotos/Casamento')
    await api.revealInFolder('/out/a.jpg')
    expect(bridge.pluginCalls).toEqual([
      ['app|version', undefined],
      ['dialog|open', { directory: true, multiple: false, title: 'Escolha a pasta' }],
      ['dialog|open', { directory: true, multiple: false, title: 'Para onde exportar?', defaultPath: '/fotos/Casamento' }],
      ['opener|reveal_item_in_dir', { path: '/out/a.jpg' }],
    ])
  })

  it('opens one folder dialog at a time: a second ask while one is open answers null', async () => {
    const bridge = fakeBridge()
    let answer
    bridge.plugins['dialog|open'] = () => new Promise((resolve) => (answer = resolve))
    const api = createApi(bridge)
    const first = api.chooseFolder('Escolha a pasta do ensaio')
    await expect(api.chooseFolder('Escolha a pasta do ensaio')).resolves.toBeNull()
    await expect(api.chooseFolder('Para onde exportar?')).resolves.toBeNull()
    answer('/fotos/Casamento')
    await expect(first).resolves.toBe('/fotos/Casamento')
    expect(bridge.pluginCalls).toHaveLength(1)
    // Once it has answered (or failed), the next ask opens the dialog again.
    bridge.plugins['dialog|open'] = () => Promise.reject(new Error('falhou'))
    await expect(api.chooseFolder('x')).rejects.toThrow('falhou')
    bridge.plugins['dialog|open'] = () => '/fotos/Outra'
    await expect(api.chooseFolder('x')).resolves.toBe('/fotos/Outra')
    expect(bridge.pluginCalls).toHaveLength(3)
  })
})
