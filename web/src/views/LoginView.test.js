import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { testStore, settle } from '@/testing'
import { mountWith } from '@/testing/mount.js'
import LoginView from './LoginView.vue'

const DATA = { access_token: 'acc-secret', user: { name: 'Ana' } }
const HOSTILE = '<img src=x onerror="alert(1)">'

/** A store whose auth_api answers from a table of "METHOD path" entries. */
function mountLogin(routes = {}) {
  const { store, bridge } = testStore()
  bridge.auto.auth_api = ({ call }) => routes[`${call.method} ${call.path}`] ?? { status: 404, body: '' }
  bridge.auto.session_save = () => null
  const wrapper = mountWith(LoginView, {
    store,
    attachTo: document.body,
    global: { stubs: { DravoLogo: true, LoginMosaic: true } },
  })
  return { wrapper, store, bridge }
}

async function type(input, text) {
  input.element.value = text
  await input.trigger('input')
  await settle()
}

let mounted
beforeEach(() => localStorage.clear())
afterEach(() => mounted?.unmount())

describe('the sign-in screen', () => {
  it('keeps digits only in the code field, refuses a short code on Enter and signs in at the ninth digit', async () => {
    const t = mountLogin({
      'POST /api/membership/auth/request-code': { status: 200, body: { email: 'ana@d', channel: 'sms', maskedTarget: '***-21' } },
      'POST /api/membership/auth/verify-code': { status: 200, body: { data: DATA } },
    })
    mounted = t.wrapper
    await t.wrapper.find('[data-method=code]').trigger('click')
    await settle()
    await type(t.wrapper.find('input[name=user]'), 'ana')
    await t.wrapper.find('form').trigger('submit')
    await settle()
    const code = t.wrapper.find('input[name=code]')
    expect(t.wrapper.find('.note').text()).toBe('Enviamos o código por SMS para ***-21.')
    await type(code, '12-34 5678')
    expect(code.element.value).toBe('12345678')
    expect(t.wrapper.find('button[type=submit]').attributes('disabled')).toBeDefined()
    await code.trigger('keydown', { key: 'Enter' })
    await settle()
    expect(t.wrapper.find('.error').text()).toBe('O código tem 9 dígitos.')
    await type(code, '123456789')
    expect(t.wrapper.emitted('done')).toEqual([[{ provider: 'dravo', profile: expect.objectContaining({ name: 'Ana' }) }]])
    expect(t.bridge.of('session_save')[0].args.accessToken).toBe('acc-secret')
    expect(document.body.innerHTML).not.toContain('acc-secret')
  })

  it('the two-step field refuses a short code on Enter, and a paste with separators keeps its first 6 digits and signs in', async () => {
    const t = mountLogin({
      'POST /api/membership/auth/login': { status: 200, body: { requires_2fa: true, temp_token: 'tmp-1' } },
      'POST /api/membership/auth/2fa/login': { status: 200, body: { data: DATA } },
    })
    mounted = t.wrapper
    await type(t.wrapper.find('input[name=user]'), 'duas@d')
    await type(t.wrapper.find('input[name=password]'), 'senha123')
    await t.wrapper.find('form').trigger('submit')
    await settle()
    const code = t.wrapper.find('input[name=code]')
    expect(t.wrapper.find('h2').text()).toBe('Verificação em duas etapas')
    // The limit is on the digits, not on the characters typed or pasted.
    expect(code.attributes('maxlength')).toBeUndefined()
    await type(code, '12 3')
    expect(code.element.value).toBe('123')
    await code.trigger('keydown', { key: 'Enter' })
    await settle()
    expect(t.wrapper.find('.error').text()).toBe('O código tem 6 dígitos.')
    expect(t.bridge.of('auth_api').filter((c) => c.args.call.path.endsWith('/2fa/login'))).toEqual([])
    await type(code, '123-456 789')
    expect(code.element.value).toBe('123456')
    const verify = t.bridge.of('auth_api').filter((c) => c.args.call.path.endsWith('/2fa/login'))
    expect(verify.map((c) => c.args.call.body)).toEqual([{ temp_token: 'tmp-1', token: '123456', remember_me: true }])
    expect(t.wrapper.emitted('done')).toHaveLength(1)
  })

  it('shows a server message as text in the error line and keeps the fields', async () => {
    const t = mountLogin({ 'POST /api/quorvel/auth/login': { status: 401, body: { message: HOSTILE } } })
    mounted = t.wrapper
    await t.wrapper.find('[data-provider=olvo]').trigger('click')
    await type(t.wrapper.find('input[name=user]'), 'bia')
    await type(t.wrapper.find('input[name=password]'), 'errada')
    await t.wrapper.find('form').trigger('submit')
    await settle()
    expect(t.wrapper.find('.error').text()).toBe(HOSTILE)
    expect(t.wrapper.find('.error img').exists()).toBe(false)
    expect(t.wrapper.find('input[name=password]').element.value).toBe('errada')
  })

  it('starts on the provider and user used last, with the password focused', async () => {
    localStorage.setItem('quorvel:login:provider', 'olvo')
    localStorage.setItem('quorvel:login:user:olvo', 'bia')
    const t = mountLogin()
    mounted = t.wrapper
    await settle()
    expect(t.wrapper.find('.tab.active').attributes('data-provider')).toBe('olvo')
    expect(t.wrapper.find('input[name=user]').element.value).toBe('bia')
    expect(document.activeElement?.getAttribute('name')).toBe('password')
    expect(t.wrapper.findAll('[data-method]').map((b) => b.text())).toEqual(['Senha', 'Código'])
  })

  it('the theme link switches the theme', async () => {
    const t = mountLogin()
    mounted = t.wrapper
    const link = t.wrapper.find('.footer .theme')
    expect(link.text()).toBe('Tema claro')
    await link.trigger('click')
    expect(t.store.state.theme).toBe('light')
    expect(link.text()).toBe('Tema escuro')
  })
})
