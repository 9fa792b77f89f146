import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { scriptedAuthApi } from '../testing/authApi.js'
import { guardedStorage } from '../logic/storage.js'
import { clockText, createLoginFlow, digitsOf, initialLoginState } from './flow.js'
import { createSignin } from './index.js'

const DATA = { access_token: 'acc', user: { name: 'Ana', email: 'ana@d' } }
const OV = { token: 'tok', user: { nome: 'Bia' } }
const ok = (body) => ({ status: 200, body })
const R = {
  login: 'POST /api/membership/auth/login',
  twofa: 'POST /api/membership/auth/2fa/login',
  request: 'POST /api/membership/auth/request-code',
  verify: 'POST /api/membership/auth/verify-code',
  forgot: 'POST /api/membership/auth/forgot-password',
  qr: 'POST /api/membership/qr-login/generate',
  qrStatus: (code) => 'GET /api/membership/qr-login/status/' + code,
  ovLogin: 'POST /api/quorvel/auth/login',
  ovRequest: 'POST /api/auth/code/request',
  ovVerify: 'POST /api/quorvel/auth/code/verify',
  ovForgot: 'POST /api/auth/recover',
}

/** A storage over a Map; `broken` makes every access throw. */
function memoryStorage(entries = {}, broken = false) {
  const map = new Map(Object.entries(entries))
  const guard = () => {
    if (broken) throw new Error('SecurityError')
  }
  return {
    map,
    getItem: (k) => (guard(), map.has(k) ? map.get(k) : null),
    setItem: (k, v) => (guard(), map.set(k, String(v))),
  }
}

function setup(routes = {}, { entries = {}, broken = false } = {}) {
  const api = scriptedAuthApi(routes)
  const signin = createSignin(api)
  const raw = memoryStorage(entries, broken)
  const storage = guardedStorage(() => raw)
  const state = initialLoginState(storage)
  const done = vi.fn()
  const focus = vi.fn()
  const renderQr = vi.fn(async (text) => 'data:image/png;base64,' + btoa(text))
  const flow = createLoginFlow({ state, signin, storage, renderQr, focus, done })
  const paths = () => api.requests.map((r) => `${r.method} ${r.path}`)
  return { api, state, flow, done, focus, renderQr, raw, paths }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('the first state', () => {
  it.each([
    ['nothing stored', {}, 'dravo', ''],
    ['the provider and its user stored', { 'quorvel:login:provider': 'olvo', 'quorvel:login:user:olvo': 'bia' }, 'olvo', 'bia'],
    ['an unknown provider stored', { 'quorvel:login:provider': 'x' }, 'dravo', ''],
  ])('%s', (_, entries, provider, user) => {
    const { state } = setup({}, { entries })
    expect(state).toMatchObject({ provider, user, method: 'password', step: 'form', busy: false, error: '' })
  })

  it('a storage that throws reads as nothing and skips its writes', async () => {
    const { state, flow, done } = setup({ [R.ovLogin]: ok(OV) }, { broken: true })
    expect(state.provider).toBe('dravo')
    flow.setProvider('olvo')
    Object.assign(state, { user: 'bia', password: 'pw' })
    await flow.submitPassword()
    expect(done).toHaveBeenCalledOnce()
  })
})

describe('password', () => {
  it('a dravo sign-in ends with "done" and remembers the trimmed user', async () => {
    const { state, flow, done, raw, api } = setup({ [R.login]: ok({ data: DATA }) })
    Object.assign(state, { user: '  ana@d ', password: 'pw' })
    await flow.submitPassword()
    expect(api.requests[0].body).toEqual({ username: 'ana@d', password: 'pw' })
    expect(done).toHaveBeenCalledWith({ provider: 'dravo', profile: expect.objectContaining({ name: 'Ana' }) })
    expect(raw.map.get('quorvel:login:user:dravo')).toBe('ana@d')
  })

  it.each([
    ['', 'pw'],
    ['  ', 'pw'],
    ['ana', ''],
  ])('user %j and password %j fail without a request', async (user, password) => {
    const { state, flow, api } = setup()
    Object.assign(state, { user, password })
    await flow.submitPassword()
    expect(state.error).toBe('Preencha usuário e senha.')
    expect(api.requests).toEqual([])
  })

  it('a wrong dravo password shows the text and keeps both fields', async () => {
    const { state, flow, done } = setup({ [R.login]: { status: 401, body: {} } })
    Object.assign(state, { user: 'ana', password: 'errada' })
    await flow.submitPassword()
    expect(state).toMatchObject({ error: 'Usuário ou senha inválidos.', user: 'ana', password: 'errada', busy: false })
    expect(done).not.toHaveBeenCalled()
  })

  it('a rejected native command shows its text unchanged', async () => {
    const { state, flow } = setup({ [R.ovLogin]: { reject: 'sem conexão com o servidor' } })
    flow.setProvider('olvo')
    Object.assign(state, { user: 'bia', password: 'pw' })
    await flow.submitPassword()
    expect(state.error).toBe('sem conexão com o servidor')
  })

  it('runs one request at a time', async () => {
    let answer
    const { state, flow, api } = setup({ [R.login]: () => new Promise((r) => (answer = r)) })
    Object.assign(state, { user: 'ana', password: 'pw' })
    const first = flow.submitPassword()
    flow.submitPassword()
    expect(state.busy).toBe(true)
    answer({ status: 401, body: {} })
    await first
    expect(api.requests).toHaveLength(1)
    expect(state.busy).toBe(false)
  })
})

describe('two-step code', () => {
  const twoStep = () => {
    const t = setup({ [R.login]: ok({ requires_2fa: true, temp_token: 'tmp-1' }), [R.twofa]: ok({ data: DATA }) })
    Object.assign(t.state, { user: 'ana', password: 'pw' })
    return t
  }

  it('a two-step demand moves to its step and focuses the code', async () => {
    const { state, flow, focus, done } = twoStep()
    await flow.submitPassword()
    expect(state.step).toBe('twofa')
    expect(focus).toHaveBeenCalledWith('code')
    expect(done).not.toHaveBeenCalled()
  })

  it('a pasted code longer than 6 digits is cut to 6 and submits', async () => {
    const { state, flow, done, api } = twoStep()
    await flow.submitPassword()
    await flow.inputTwofa('12 34-5678')
    expect(state.twofa).toBe('123456')
    expect(api.requests[1].body).toEqual({ temp_token: 'tmp-1', token: '123456', remember_me: true })
    expect(done).toHaveBeenCalledOnce()
  })

  it('fewer than 6 digits wait, and submitting them fails', async () => {
    const { state, flow, api } = twoStep()
    await flow.submitPassword()
    await flow.inputTwofa('12345')
    expect(api.requests).toHaveLength(1)
    await flow.submitTwofa()
    expect(state.error).toBe('O código tem 6 dígitos.')
  })
})

describe('code sent to the user', () => {
  it('dravo: 8 digits wait, Enter fails, the ninth digit submits', async () => {
    const { state, flow, api, done } = setup({
      [R.request]: ok({ email: 'ana@d', channel: 'email', maskedTarget: 'a***@d' }),
      [R.verify]: ok({ data: DATA }),
    })
    flow.setMethod('code')
    state.user = 'ana'
    await flow.requestCode()
    expect(state).toMatchObject({ step: 'code', note: 'Enviamos o código por e-mail para a***@d.', email: 'ana@d' })
    await flow.inputCode('1234-5678')
    expect(api.requests).toHaveLength(1)
    await flow.submitCode()
    expect(state.error).toBe('O código tem 9 dígitos.')
    await flow.inputCode('1234 56789')
    expect(api.requests[1].body).toEqual({ email: 'ana@d', code: '123456789', remember_me: true })
    expect(done).toHaveBeenCalledOnce()
  })

  it('dravo: a channel choice asks again by that channel', async () => {
    const options = [{ type: 'sms', masked: '*****-4321' }, { type: 'whatsapp', masked: '*****-4321' }]
    const { state, flow, api } = setup({
      [R.request]: (req) =>
        req.body.channel
          ? ok({ channel: req.body.channel, maskedTarget: '*****-4321' })
          : ok({ needsChannelSelection: true, options }),
    })
    flow.setMethod('code')
    state.user = 'ana'
    await flow.requestCode()
    expect(state).toMatchObject({ step: 'channel', options })
    await flow.requestCode('whatsapp')
    expect(api.requests[1].body).toEqual({ identifier: 'ana', channel: 'whatsapp' })
    expect(state).toMatchObject({ step: 'code', note: 'Enviamos o código por WhatsApp para *****-4321.', email: 'ana' })
  })

  it.each([
    [{ maskedTarget: 'x', channel: 'pombo' }, 'Enviamos o código por e-mail para x.'],
    [{ message: 'Código a caminho.' }, 'Código a caminho.'],
    [{}, 'Código enviado.'],
  ])('dravo: the answer %j gives the note %j', async (answer, note) => {
    const { state, flow } = setup({ [R.request]: ok(answer) })
    state.user = 'ana'
    await flow.requestCode()
    expect(state.note).toBe(note)
  })

  it.each([
    ['dravo', 'Informe e-mail ou usuário.'],
    ['olvo', 'Informe usuário ou e-mail.'],
  ])('%s: an empty user fails with %j', async (provider, text) => {
    const { state, flow, api } = setup()
    flow.setProvider(provider)
    await flow.requestCode()
    expect(state.error).toBe(text)
    expect(api.requests).toEqual([])
  })

  it.each([
    [{ challenge: 'c1', hint: 'b***@o' }, 'Enviamos o código para b***@o.'],
    [{ challenge: 'c1' }, 'Se a conta existir, enviamos um código para o e-mail cadastrado.'],
  ])('olvo: the answer %j gives the note %j', async (answer, note) => {
    const { state, flow, api, done } = setup({ [R.ovRequest]: ok(answer), [R.ovVerify]: ok(OV) })
    flow.setProvider('olvo')
    state.user = 'bia'
    await flow.requestCode()
    expect(state.note).toBe(note)
    await flow.inputCode('654321')
    expect(api.requests[1].body).toEqual({ challenge: 'c1', code: '654321' })
    expect(done).toHaveBeenCalledOnce()
  })

  it('olvo: without a challenge the six digits fail without asking the backend', async () => {
    const { state, flow, api } = setup({ [R.ovRequest]: ok({}) })
    flow.setProvider('olvo')
    state.user = 'bia'
    await flow.requestCode()
    expect(state.step).toBe('code')
    await flow.inputCode('123456')
    expect(state.error).toBe('Não encontramos essa conta. Confira o usuário e peça um novo código.')
    expect(api.requests).toHaveLength(1)
  })

  it('an answer that comes after the user went back changes no step', async () => {
    let answer
    const { state, flow } = setup({ [R.request]: () => new Promise((r) => (answer = r)) })
    state.user = 'ana'
    const asked = flow.requestCode()
    flow.reset()
    answer(ok({ message: 'ok' }))
    await asked
    expect(state.step).toBe('form')
  })
})

describe('forgotten password', () => {
  it.each([
    ['dravo', R.forgot, ok({ message: 'Veja seu e-mail.' }), 'Veja seu e-mail.'],
    ['olvo', R.ovForgot, ok({}), 'Se a conta existir, você vai receber um e-mail com o link para redefinir a senha.'],
  ])('%s: the request shows its answer', async (provider, route, answer, note) => {
    const { state, flow } = setup({ [route]: answer })
    flow.setProvider(provider)
    flow.openForgot()
    state.user = 'ana'
    await flow.submitForgot()
    expect(state).toMatchObject({ step: 'forgot-sent', note })
  })

  it.each([
    ['dravo', 'Informe o e-mail da conta.'],
    ['olvo', 'Informe o usuário ou e-mail.'],
  ])('%s: an empty field fails with %j', async (provider, text) => {
    const { state, flow } = setup()
    flow.setProvider(provider)
    flow.openForgot()
    await flow.submitForgot()
    expect(state).toMatchObject({ step: 'forgot', error: text })
  })
})

describe('provider and method', () => {
  it('switching the provider remembers it and fills the user last used with it', () => {
    const { state, flow, raw } = setup({}, { entries: { 'quorvel:login:user:olvo': 'bia' } })
    state.user = 'ana'
    flow.setProvider('olvo')
    expect(state.user).toBe('bia')
    expect(raw.map.get('quorvel:login:provider')).toBe('olvo')
    flow.setProvider('dravo')
    expect(state.user).toBe('')
  })

  it('a reset empties the secrets and the step but keeps the user', async () => {
    const { state, flow } = setup()
    Object.assign(state, { user: 'ana', password: 'pw', code: '12', twofa: '3', step: 'code', error: 'e', note: 'n' })
    flow.reset()
    expect(state).toMatchObject({ user: 'ana', password: '', code: '', twofa: '', step: 'form', error: '', note: '' })
  })

  it('from dravo QR to olvo the method becomes password and the QR timers stop', async () => {
    const { state, flow, api, paths } = setup({ [R.qr]: ok({ data: { code: 'Q1' } }), [R.qrStatus('Q1')]: ok({ status: 'pending' }) })
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    expect(paths()).toContain(R.qrStatus('Q1'))
    flow.setProvider('olvo')
    expect(state.method).toBe('password')
    const seen = api.requests.length
    await vi.advanceTimersByTimeAsync(10000)
    expect(api.requests).toHaveLength(seen)
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('QR code', () => {
  const qr = (statusAnswer, generated = { code: 'Q1', expires_in: 60 }) =>
    setup({ [R.qr]: ok({ data: generated }), [R.qrStatus('Q1')]: statusAnswer })

  it('shows "DVQR1:" and the code, counts down and polls every 2 s', async () => {
    const { state, flow, renderQr, api } = qr(ok({ status: 'pending' }))
    flow.setMethod('qr')
    expect(state.qr.status).toBe('loading')
    await vi.advanceTimersByTimeAsync(0)
    expect(renderQr).toHaveBeenCalledWith('DVQR1:Q1')
    expect(state.qr).toMatchObject({ status: 'pending', left: 60, code: 'Q1', image: 'data:image/png;base64,' + btoa('DVQR1:Q1') })
    await vi.advanceTimersByTimeAsync(6000)
    expect(state.qr.left).toBe(54)
    expect(api.requests.filter((r) => r.method === 'GET')).toHaveLength(3)
  })

  it('without expires_in counts down from 2:00 and expires at 0:00, polling no more', async () => {
    const { state, flow, api } = qr(ok({ status: 'pending' }), { code: 'Q1' })
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(0)
    expect(clockText(state.qr.left)).toBe('2:00')
    await vi.advanceTimersByTimeAsync(115000)
    expect(clockText(state.qr.left)).toBe('0:05')
    await vi.advanceTimersByTimeAsync(5000)
    expect(state.qr).toMatchObject({ status: 'expired', left: 0 })
    const seen = api.requests.length
    await vi.advanceTimersByTimeAsync(10000)
    expect(api.requests).toHaveLength(seen)
  })

  it.each([
    ['pending', 'pending', true],
    ['scanned', 'scanned', true],
    ['denied', 'denied', false],
    ['expired', 'expired', false],
    ['consumed', 'expired', false],
    ['not_found', 'expired', false],
  ])('a check answering %j shows %j', async (answer, shown, polling) => {
    const { state, flow } = qr(ok({ status: answer }))
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    expect(state.qr.status).toBe(shown)
    expect(vi.getTimerCount()).toBe(polling ? 2 : 0)
  })

  it('a check answered with HTTP 404 turns the code expired', async () => {
    const { state, flow } = qr({ status: 404, body: '' })
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    expect(state.qr.status).toBe('expired')
  })

  it('a failed check is ignored and the next tick tries again', async () => {
    let calls = 0
    const { state, flow, done } = qr(() => (++calls === 1 ? { reject: 'sem conexão com o servidor' } : ok({ status: 'approved', data: DATA })))
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    expect(state).toMatchObject({ error: '', qr: { status: 'pending' } })
    await vi.advanceTimersByTimeAsync(2000)
    expect(done).toHaveBeenCalledOnce()
  })

  it('a failed generation shows "error" and its message', async () => {
    const { state, flow } = setup({ [R.qr]: { status: 503, body: {} } })
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(0)
    expect(state.qr.status).toBe('error')
    expect(state.error).toBe('O servidor não respondeu como esperado. Tente de novo em instantes.')
    expect(vi.getTimerCount()).toBe(0)
  })

  it('two "approved" answers give one save and one "done"', async () => {
    const answers = []
    const { flow, api, done } = qr(() => new Promise((r) => answers.push(r)))
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(4000)
    expect(answers).toHaveLength(2)
    answers.forEach((r) => r(ok({ status: 'approved', data: DATA })))
    await vi.advanceTimersByTimeAsync(0)
    expect(api.saves).toHaveLength(1)
    expect(done).toHaveBeenCalledOnce()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('answers for a code no longer watched are ignored', async () => {
    let slow
    const api = setup({
      [R.qr]: (() => {
        let n = 0
        return () => ok({ data: { code: ++n === 1 ? 'Q1' : 'Q2' } })
      })(),
      [R.qrStatus('Q1')]: () => new Promise((r) => (slow = r)),
      [R.qrStatus('Q2')]: ok({ status: 'pending' }),
    })
    const { state, flow, done } = api
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    await flow.qrStart()
    expect(state.qr.code).toBe('Q2')
    slow(ok({ status: 'approved', data: DATA }))
    await vi.advanceTimersByTimeAsync(0)
    expect(done).not.toHaveBeenCalled()
    expect(api.api.saves).toEqual([])
    expect(state.qr.status).toBe('pending')
  })

  it('a failure finishing an approved code says why and offers a new code', async () => {
    const { state, flow, done } = qr(ok({ status: 'approved', data: { user: {} } }))
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(2000)
    expect(state).toMatchObject({ error: 'O servidor não devolveu a sessão.', qr: { status: 'error' } })
    expect(done).not.toHaveBeenCalled()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('stops both timers when the screen goes away', async () => {
    const { flow } = qr(ok({ status: 'pending' }))
    flow.setMethod('qr')
    await vi.advanceTimersByTimeAsync(0)
    expect(vi.getTimerCount()).toBe(2)
    flow.dispose()
    expect(vi.getTimerCount()).toBe(0)
  })
})

it.each([
  ['12 34-56', 9, '123456'],
  ['abc', 6, ''],
  ['1234567890', 6, '123456'],
])('digitsOf(%j, %i) is %j', (text, max, digits) => {
  expect(digitsOf(text, max)).toBe(digits)
})
