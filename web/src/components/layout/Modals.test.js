import { describe, it, expect, vi, afterEach } from 'vitest'
import { nextTick } from 'vue'
import Modals from './Modals.vue'
import { testStore, album, apart, profile, settle } from '@/testing'
import { mountWith } from '@/testing/mount.js'

let wrapper
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

function mountModals(modal, { withAlbum = false } = {}) {
  const { store, bridge } = testStore({ document })
  Object.assign(bridge.auto, { list_albums: () => [], update_photos: () => ({}) })
  store.state.session = { provider: 'dravo', profile: profile({ name: 'Ana Souza', email: 'ana@example.com' }), offline: false }
  store.state.version = '1.0.0'
  if (withAlbum) store.enterAlbum(album('A', apart(['p1'])))
  store.state.modal = modal
  wrapper = mountWith(Modals, { store, attachTo: document.body })
  return { store, state: store.state }
}

describe('dialogs of the shell', () => {
  it.each([['cull'], ['export'], [null], ['other']])('shows nothing for %j', (modal) => {
    mountModals(modal)
    expect(wrapper.find('.overlay').exists()).toBe(false)
  })

  it('a click on the overlay or the close button closes the dialog; a click inside does not', async () => {
    const { state } = mountModals('shortcuts')
    await wrapper.find('.modal').trigger('mousedown')
    await wrapper.find('.modal').trigger('click')
    expect(state.modal).toBe('shortcuts')
    // A press inside the box released over the overlay (a dragged selection) keeps it.
    await wrapper.find('.modal-body').trigger('mousedown')
    await wrapper.find('.overlay').trigger('click')
    expect(state.modal).toBe('shortcuts')
    await wrapper.find('.overlay').trigger('mousedown')
    await wrapper.find('.overlay').trigger('click')
    expect(state.modal).toBeNull()
    state.modal = 'settings'
    await nextTick()
    await wrapper.find('.modal-close').trigger('click')
    expect(state.modal).toBeNull()
  })
})

describe('shortcuts dialog', () => {
  it('lists the three sections with their keys, the modifier written for this platform', () => {
    mountModals('shortcuts')
    expect(wrapper.find('.modal-title').text()).toBe('Atalhos de teclado')
    const sections = wrapper.findAll('.shortcut-section')
    expect(sections.map((s) => s.find('.section-label').text())).toEqual(['Navegação', 'Seleção', 'Ferramentas'])
    const rows = Object.fromEntries(wrapper.findAll('.shortcut-row').map((r) => [r.find('.shortcut-text').text(), r.find('.kbd').text()]))
    expect(Object.keys(rows)).toHaveLength(23)
    expect(rows).toMatchObject({
      'Foto anterior / próxima': '← →',
      Lupa: 'E ou Enter',
      Buscar: 'Ctrl K',
      'Nota em estrelas': '0 – 5',
      'Cor: vermelho, amarelo, verde, azul': '6 7 8 9',
      'Marcar para o lote': 'Espaço',
      'Marcar todas visíveis': 'Ctrl A',
      'Copiar / colar ajustes': 'Ctrl ⇧ C / V',
      'Ver o antes': '\\',
      'Antes | Depois lado a lado': 'Y',
      Exportar: 'Ctrl E',
      'Esta ajuda': '?',
    })
  })
})

describe('settings dialog', () => {
  it('shows the account, the rows in order and the version line', () => {
    mountModals('settings')
    expect(wrapper.find('.modal-title').text()).toBe('Ajustes')
    expect(wrapper.findAll('.row-label').map((l) => l.text())).toEqual([
      'Ana Souza',
      'Tema',
      'Empilhar parecidas',
      'Mostrar nome do arquivo',
      'Analisar rostos e olhos',
      'Detecção precisa',
    ])
    expect(wrapper.find('.row-sub').text()).toBe('ana@example.com · conta Dravo')
    expect(wrapper.find('.about').text()).toBe(
      'Quorvel 1.0.0 · seleção e edição com IA local · os originais nunca são alterados.',
    )
  })

  it('the theme choice sets the theme, and the page follows', async () => {
    const { state } = mountModals('settings')
    const choices = wrapper.findAll('.segmented button')
    expect(choices.map((b) => b.text())).toEqual(['Escuro', 'Claro', 'Sistema'])
    expect(wrapper.find('.segmented .on').text()).toBe('Escuro')
    await wrapper.find('[data-theme-choice="light"]').trigger('click')
    expect(state.theme).toBe('light')
    expect(document.documentElement.dataset.theme).toBe('light')
    expect(wrapper.find('.segmented .on').text()).toBe('Claro')
    await wrapper.find('[data-theme-choice="dark"]').trigger('click')
    expect(document.documentElement.dataset.theme).toBe('dark')
    await wrapper.find('[data-theme-choice="system"]').trigger('click')
    expect(state.theme).toBe('system')
  })

  it.each([['stack'], ['showNames'], ['faceAnalysis'], ['precise']])('the switch of %s turns the preference off and on', async (key) => {
    const { state } = mountModals('settings')
    const sw = wrapper.find(`[data-pref="${key}"]`)
    expect(sw.attributes('aria-checked')).toBe('true')
    await sw.trigger('click')
    expect(state[key]).toBe(false)
    expect(sw.attributes('aria-checked')).toBe('false')
    await sw.trigger('click')
    expect(state[key]).toBe(true)
  })

  it('"Reanalisar" stands only with an album open; it closes the dialog and analyses again with force', async () => {
    const { store, state } = mountModals('settings', { withAlbum: true })
    await settle()
    store.runAnalysis = vi.fn()
    expect(wrapper.findAll('.row-label').at(-1).text()).toBe('Reanalisar este álbum')
    await wrapper.find('[data-action="reanalyse"]').trigger('click')
    expect(state.modal).toBeNull()
    expect(store.runAnalysis).toHaveBeenCalledWith(true)
  })

  it('"Sair" closes the dialog and signs out', async () => {
    const { store, state } = mountModals('settings')
    expect(wrapper.find('[data-action="reanalyse"]').exists()).toBe(false)
    store.signOut = vi.fn()
    await wrapper.find('[data-action="sign-out"]').trigger('click')
    expect(state.modal).toBeNull()
    expect(store.signOut).toHaveBeenCalledOnce()
  })
})

describe('close dialog', () => {
  it.each([
    [
      'export',
      { exportRun: { target: 'jpeg', render: true, done: 3, total: 10 } },
      'Exportação em andamento',
      'A janela fecha quando a exportação terminar. Fechar agora interrompe a exportação.3 / 10',
    ],
    ['saving', {}, 'Salvando…', 'A janela fecha assim que as alterações forem salvas.'],
    [
      'failed',
      { saveFailure: { error: 'Permission denied (os error 13)', photos: 2 } },
      'Não foi possível salvar as alterações',
      '2 fotos com alterações não salvas. O Quorvel continua tentando e fecha a janela assim que conseguir.Permission denied (os error 13)',
    ],
  ])('while waiting for the %s: its title and text', (phase, fields, title, text) => {
    const { state } = mountModals(null)
    Object.assign(state, fields, { closing: { phase }, modal: 'close' })
    return nextTick().then(() => {
      expect(wrapper.find('.modal-title').text()).toBe(title)
      expect(wrapper.find('.close-body').text()).toBe(text)
      expect(wrapper.findAll('.modal-footer button').map((b) => b.text())).toEqual(['Cancelar', 'Fechar mesmo assim'])
    })
  })

  it.each([
    ['"Fechar mesmo assim"', '.close-anyway', true],
    ['"Cancelar"', '.stay', false],
    ['the close button', '.modal-close', false],
  ])('%s answers the close', async (_, button, closes) => {
    const { store, state } = mountModals(null, { withAlbum: true })
    await settle()
    state.modal = null
    store.markDirty('p1', { user: { rating: 1 } })
    delete store.bridge.auto.update_photos // the save stays out
    const answer = store.requestClose()
    await settle()
    await nextTick()
    await wrapper.find(button).trigger('click')
    await expect(answer).resolves.toBe(closes)
    expect(state.modal).toBeNull()
  })
})
