import { describe, expect, it } from 'vitest'
import { scriptedAuthApi } from '../testing/authApi.js'
import { createSignin, failureText } from './index.js'

const DRAVO_DATA = {
  access_token: 'acc-1',
  refresh_token: 'ref-1',
  user: { name: 'Ana Lima', email: 'ana@dravo.test', avatar_url: 'https://img/ana.png', password_hash: 'x' },
  tenant: { name: 'Estúdio Lima', secret: 'y' },
  roles: ['owner'],
}
const OV_BODY = {
  token: 'tok-1',
  user: { nome: 'Bruno', emailUsuario: 'bruno@olvo.test', nomeEstudio: 'Foto B', logoEstudio: 'https://img/b.png' },
}
const ok = (body) => ({ status: 200, body })

const setup = (routes) => {
  const api = scriptedAuthApi(routes)
  return { api, signin: createSignin(api) }
}

describe('every request of both clients', () => {
  const routes = {
    'POST /api/membership/auth/login': ok({ data: DRAVO_DATA }),
    'POST /api/membership/auth/2fa/login': ok({ data: DRAVO_DATA }),
    'POST /api/membership/auth/request-code': ok({ message: 'ok' }),
    'POST /api/membership/auth/verify-code': ok({ data: DRAVO_DATA }),
    'POST /api/membership/qr-login/generate': ok({ data: { code: 'a b/c', expires_in: 60 } }),
    'GET /api/membership/qr-login/status/a%20b%2Fc': ok({ status: 'pending' }),
    'POST /api/membership/auth/forgot-password': ok({}),
    'GET /api/membership/auth/me': ok({ data: { user: {} } }),
    'POST /api/quorvel/auth/login': ok(OV_BODY),
    'POST /api/auth/code/request': ok({ challenge: 'ch', hint: 'b***@olvo.test' }),
    'POST /api/quorvel/auth/code/verify': ok(OV_BODY),
    'POST /api/auth/recover': ok({}),
    'GET /api/quorvel/auth/me': ok({ user: {} }),
  }
  const post = (provider, path, body) => ({ provider, method: 'POST', path, body, auth: false })
  const get = (provider, path, auth = false) => ({ provider, method: 'GET', path, body: null, auth })
  const cases = [
    ['dravo', 'login', ['ana', 'pw'], post('dravo', '/api/membership/auth/login', { username: 'ana', password: 'pw' })],
    ['dravo', 'verify2fa', ['tmp', '123456'], post('dravo', '/api/membership/auth/2fa/login', { temp_token: 'tmp', token: '123456', remember_me: true })],
    ['dravo', 'requestCode', ['ana'], post('dravo', '/api/membership/auth/request-code', { identifier: 'ana' })],
    ['dravo', 'requestCode', ['ana', 'sms'], post('dravo', '/api/membership/auth/request-code', { identifier: 'ana', channel: 'sms' })],
    ['dravo', 'verifyCode', ['a@d', '123456789'], post('dravo', '/api/membership/auth/verify-code', { email: 'a@d', code: '123456789', remember_me: true })],
    ['dravo', 'qrGenerate', [], post('dravo', '/api/membership/qr-login/generate', {})],
    ['dravo', 'qrStatus', ['a b/c'], get('dravo', '/api/membership/qr-login/status/a%20b%2Fc')],
    ['dravo', 'forgot', ['a@d'], post('dravo', '/api/membership/auth/forgot-password', { email: 'a@d' })],
    ['dravo', 'me', [], get('dravo', '/api/membership/auth/me', true)],
    ['ov', 'login', ['bruno', 'pw'], post('olvo', '/api/quorvel/auth/login', { user: 'bruno', password: 'pw' })],
    ['ov', 'requestCode', ['bruno'], post('olvo', '/api/auth/code/request', { user: 'bruno' })],
    ['ov', 'verifyCode', ['ch', '123456'], post('olvo', '/api/quorvel/auth/code/verify', { challenge: 'ch', code: '123456' })],
    ['ov', 'forgot', ['bruno'], post('olvo', '/api/auth/recover', { user: 'bruno' })],
    ['ov', 'me', [], get('olvo', '/api/quorvel/auth/me', true)],
  ]
  it.each(cases)('%s %s%j sends its one request', async (client, op, args, request) => {
    const { api, signin } = setup(routes)
    await signin[client][op](...args)
    expect(api.requests).toEqual([request])
  })

  it('serves any provider key other than "dravo" with the olvo client', () => {
    const { signin } = setup({})
    expect(signin.client('dravo')).toBe(signin.dravo)
    expect(signin.client('olvo')).toBe(signin.ov)
    expect(signin.client('outro')).toBe(signin.ov)
  })
})

describe('the text of a failed answer', () => {
  it.each([
    [429, { message: 'devagar' }, 'Muitas tentativas. Aguarde um pouco e tente de novo.'],
    [401, {}, 'Usuário ou senha inválidos.'],
    [401, { message: 'Conta bloqueada.' }, 'Conta bloqueada.'],
    [401, { error: 'Conta suspensa.' }, 'Conta suspensa.'],
    [401, { message: '', error: 'Conta suspensa.' }, 'Conta suspensa.'],
    [401, { message: 42 }, 'Usuário ou senha inválidos.'],
    [401, { message: { text: 'x' } }, 'Usuário ou senha inválidos.'],
    [401, { message: '   ' }, 'Usuário ou senha inválidos.'],
    [503, { message: 'stack trace' }, 'O servidor não respondeu como esperado. Tente de novo em instantes.'],
    [500, '<html>', 'O servidor não respondeu como esperado. Tente de novo em instantes.'],
    [400, {}, 'Código inválido ou expirado.'],
    [400, 'texto solto', 'Código inválido ou expirado.'],
    [400, ['message'], 'Código inválido ou expirado.'],
    [400, null, 'Código inválido ou expirado.'],
    [422, { error: 'Código usado.' }, 'Código usado.'],
    [200, { message: 'sem código' }, 'sem código'],
  ])('status %i with %j shows %j', (status, body, text) => {
    expect(failureText({ status, body }, 'Código inválido ou expirado.')).toBe(text)
  })

  it.each([
    ['dravo', 'login', ['a', 'b'], 'POST /api/membership/auth/login', 'Não foi possível entrar.'],
    ['dravo', 'verify2fa', ['t', '1'], 'POST /api/membership/auth/2fa/login', 'Código inválido.'],
    ['dravo', 'requestCode', ['a'], 'POST /api/membership/auth/request-code', 'Não foi possível enviar o código.'],
    ['dravo', 'verifyCode', ['a', '1'], 'POST /api/membership/auth/verify-code', 'Código inválido ou expirado.'],
    ['dravo', 'qrGenerate', [], 'POST /api/membership/qr-login/generate', 'Não foi possível gerar o QR Code.'],
    ['dravo', 'qrStatus', ['c'], 'GET /api/membership/qr-login/status/c', 'Falha ao consultar o QR Code.'],
    ['dravo', 'forgot', ['a'], 'POST /api/membership/auth/forgot-password', 'Não foi possível enviar o e-mail.'],
    ['ov', 'login', ['a', 'b'], 'POST /api/quorvel/auth/login', 'Usuário ou senha inválidos.'],
    ['ov', 'requestCode', ['a'], 'POST /api/auth/code/request', 'Não foi possível enviar o código.'],
    ['ov', 'verifyCode', ['c', '1'], 'POST /api/quorvel/auth/code/verify', 'Código inválido ou expirado.'],
    ['ov', 'forgot', ['a'], 'POST /api/auth/recover', 'Não foi possível enviar o e-mail.'],
  ])('%s %s falls back to its own text', async (client, op, args, route, text) => {
    const { api, signin } = setup({ [route]: { status: 400, body: {} } })
    await expect(signin[client][op](...args)).rejects.toThrow(text)
    expect(api.saves).toEqual([])
  })

  it('passes a rejected native command on with its text unchanged', async () => {
    const { signin } = setup({ 'POST /api/quorvel/auth/login': { reject: 'sem conexão com o servidor' } })
    await expect(signin.ov.login('a', 'b')).rejects.toBe('sem conexão com o servidor')
  })
})

describe('answers of the sign-in steps', () => {
  it('a dravo password sign-in saves the tokens and a profile of the listed fields only', async () => {
    const { api, signin } = setup({ 'POST /api/membership/auth/login': ok({ success: true, data: DRAVO_DATA }) })
    const answer = await signin.dravo.login('ana', 'pw')
    const profile = { name: 'Ana Lima', email: 'ana@dravo.test', avatar: 'https://img/ana.png', org: 'Estúdio Lima', roles: ['owner'] }
    expect(answer).toEqual({ session: { provider: 'dravo', profile } })
    expect(api.saves).toEqual([{ provider: 'dravo', accessToken: 'acc-1', refreshToken: 'ref-1', profile }])
    expect(JSON.stringify(answer)).not.toMatch(/acc-1|ref-1/)
  })

  it.each([
    [{ requires_2fa: true, temp_token: 'tmp-9' }, { twofa: 'tmp-9' }],
    [{ requires_2fa: 'yes', data: DRAVO_DATA }, { session: expect.objectContaining({ provider: 'dravo' }) }],
  ])('a dravo login answered %j answers %j', async (body, expected) => {
    const { signin } = setup({ 'POST /api/membership/auth/login': ok(body) })
    expect(await signin.dravo.login('ana', 'pw')).toEqual(expected)
  })

  it.each([
    ['dravo without refresh token', 'dravo', 'verifyCode', 'POST /api/membership/auth/verify-code', ok({ data: { ...DRAVO_DATA, refresh_token: undefined } }), { accessToken: 'acc-1', refreshToken: null }],
    ['dravo with an empty refresh token', 'dravo', 'verify2fa', 'POST /api/membership/auth/2fa/login', ok({ data: { ...DRAVO_DATA, refresh_token: '' } }), { accessToken: 'acc-1', refreshToken: null }],
    ['olvo, always without refresh token', 'ov', 'verifyCode', 'POST /api/quorvel/auth/code/verify', ok({ ...OV_BODY, refresh_token: 'r' }), { accessToken: 'tok-1', refreshToken: null }],
  ])('%s', async (_, client, op, route, answer, tokens) => {
    const { api, signin } = setup({ [route]: answer })
    await signin[client][op]('x', '1')
    expect(api.saves).toMatchObject([tokens])
  })

  it.each([
    ['dravo', 'login', 'POST /api/membership/auth/login', ok({ data: { user: {} } })],
    ['dravo', 'login', 'POST /api/membership/auth/login', ok({})],
    ['dravo', 'verifyCode', 'POST /api/membership/auth/verify-code', ok({ data: { access_token: '' } })],
    ['dravo', 'verifyCode', 'POST /api/membership/auth/verify-code', ok({ data: { access_token: { t: 1 } } })],
    ['ov', 'login', 'POST /api/quorvel/auth/login', ok({ user: OV_BODY.user })],
    ['ov', 'login', 'POST /api/quorvel/auth/login', ok('')],
  ])('%s %s without a token saves nothing', async (client, op, route, answer) => {
    const { api, signin } = setup({ [route]: answer })
    await expect(signin[client][op]('x', '1')).rejects.toThrow('O servidor não devolveu a sessão.')
    expect(api.saves).toEqual([])
  })

  it('a rejected session_save propagates its text', async () => {
    const { api, signin } = setup({ 'POST /api/quorvel/auth/login': ok(OV_BODY) })
    api.rejectSave = 'cofre do sistema: Platform secure storage failure: locked'
    await expect(signin.ov.login('a', 'b')).rejects.toBe('cofre do sistema: Platform secure storage failure: locked')
  })

  it.each([
    [ok({ data: { code: 'Q1', expires_in: 90 } }), { code: 'Q1', expires_in: 90 }],
    [ok({ data: { code: 'Q1' } }), { code: 'Q1', expires_in: undefined }],
  ])('qrGenerate answered %j gives %j', async (answer, expected) => {
    const { signin } = setup({ 'POST /api/membership/qr-login/generate': answer })
    expect(await signin.dravo.qrGenerate()).toEqual(expected)
  })

  it.each([
    [ok({ data: {} }), 'Não foi possível gerar o QR Code.'],
    [ok({ message: 'QR desligado.' }), 'QR desligado.'],
  ])('qrGenerate answered %j without a code throws %j', async (answer, text) => {
    const { signin } = setup({ 'POST /api/membership/qr-login/generate': answer })
    await expect(signin.dravo.qrGenerate()).rejects.toThrow(text)
  })

  it.each([
    [{ status: 404, body: { message: 'não existe' } }, { status: 'not_found' }],
    [ok({ status: 'scanned' }), { status: 'scanned', data: undefined }],
    [ok({ status: 'approved', data: { access_token: 'a' } }), { status: 'approved', data: { access_token: 'a' } }],
  ])('qrStatus answered %j gives %j', async (answer, expected) => {
    const { signin } = setup({ 'GET /api/membership/qr-login/status/C': answer })
    expect(await signin.dravo.qrStatus('C')).toEqual(expected)
  })

  it('qrFinish saves the approval data as a dravo sign-in', async () => {
    const { api, signin } = setup({})
    await signin.dravo.qrFinish(DRAVO_DATA)
    expect(api.saves).toMatchObject([{ provider: 'dravo', accessToken: 'acc-1' }])
  })

  it.each([
    ['dravo', 'POST /api/membership/auth/forgot-password', ok({ message: 'Veja sua caixa.' }), 'Veja sua caixa.'],
    ['dravo', 'POST /api/membership/auth/forgot-password', ok({}), 'Se o e-mail existir, você vai receber as instruções para redefinir a senha.'],
    ['ov', 'POST /api/auth/recover', ok({ message: 'texto do servidor' }), 'Se a conta existir, você vai receber um e-mail com o link para redefinir a senha.'],
  ])('%s forgot answered %j shows the right text', async (client, route, answer, text) => {
    const { signin } = setup({ [route]: answer })
    expect(await signin[client].forgot('a')).toBe(text)
  })

  it.each([
    ['dravo', 'GET /api/membership/auth/me', ok({ data: { user: { name: 'N' }, tenant: { name: 'T' } } }), { status: 200, profile: { name: 'N', org: 'T' } }],
    ['dravo', 'GET /api/membership/auth/me', ok({ data: {} }), { status: 200, profile: null }],
    ['dravo', 'GET /api/membership/auth/me', { status: 500, body: { data: { user: { name: 'N' } } } }, { status: 500, profile: null }],
    ['ov', 'GET /api/quorvel/auth/me', ok({ user: { nome: 'B' } }), { status: 200, profile: { name: 'B' } }],
    ['ov', 'GET /api/quorvel/auth/me', { status: 401, body: {} }, { status: 401, profile: null }],
  ])('%s me answered %j gives %j without throwing', async (client, route, answer, expected) => {
    const { signin } = setup({ [route]: answer })
    expect(await signin[client].me()).toEqual(expected)
  })
})
