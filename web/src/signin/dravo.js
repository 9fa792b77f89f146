// The "dravo" client: the sibling service's membership endpoints.

import { bodyOf, fail, ok, textOf } from './failure.js'
import { dravoFields } from './profiles.js'

const BASE = '/api/membership'

export function createDravoClient(call, { dravoFinish }) {
  const post = (path, body, auth = false) => call('dravo', 'POST', BASE + path, body, auth)
  const get = (path, auth = false) => call('dravo', 'GET', BASE + path, null, auth)

  /** Password sign-in: {twofa: temporary token} when a two-step code is due, else {session}. */
  async function login(username, password) {
    const r = await post('/auth/login', { username, password })
    if (!ok(r)) fail(r, 'Não foi possível entrar.')
    const b = bodyOf(r)
    if (b.requires_2fa === true) return { twofa: b.temp_token ?? null }
    return { session: await dravoFinish(b.data) }
  }

  async function verify2fa(tempToken, code) {
    const r = await post('/auth/2fa/login', { temp_token: tempToken, token: code, remember_me: true })
    if (!ok(r)) fail(r, 'Código inválido.')
    return dravoFinish(bodyOf(r).data)
  }

  /** Asks for a sign-in code; `channel` only when the user chose one. */
  async function requestCode(identifier, channel) {
    const body = channel ? { identifier, channel } : { identifier }
    const r = await post('/auth/request-code', body)
    if (!ok(r)) fail(r, 'Não foi possível enviar o código.')
    return bodyOf(r)
  }

  async function verifyCode(email, code) {
    const r = await post('/auth/verify-code', { email, code, remember_me: true })
    if (!ok(r)) fail(r, 'Código inválido ou expirado.')
    return dravoFinish(bodyOf(r).data)
  }

  /** A new QR sign-in code: {code, expires_in}. */
  async function qrGenerate() {
    const r = await post('/qr-login/generate', {})
    const data = bodyOf(r).data
    if (!ok(r) || textOf(data?.code) == null) fail(r, 'Não foi possível gerar o QR Code.')
    return { code: data.code, expires_in: data.expires_in }
  }

  /** Where a QR code stands: {status, data}; an unknown code is "not_found". */
  async function qrStatus(code) {
    const r = await get('/qr-login/status/' + encodeURIComponent(code))
    if (r?.status === 404) return { status: 'not_found' }
    if (!ok(r)) fail(r, 'Falha ao consultar o QR Code.')
    const b = bodyOf(r)
    return { status: b.status, data: b.data }
  }

  async function forgot(email) {
    const r = await post('/auth/forgot-password', { email })
    if (!ok(r)) fail(r, 'Não foi possível enviar o e-mail.')
    return textOf(bodyOf(r).message) ?? 'Se o e-mail existir, você vai receber as instruções para redefinir a senha.'
  }

  /**
   * The signed-in account as the backend sees it now: {status, profile}.
   * The profile holds only the fields the answer carries (null when none).
   * Throws only when the request itself fails.
   */
  async function me() {
    const r = await get('/auth/me', true)
    const data = bodyOf(r).data
    const user = data?.user
    const profile = ok(r) && user != null ? dravoFields({ user, tenant: data.tenant }) : null
    return { status: r?.status, profile }
  }

  return { login, verify2fa, requestCode, verifyCode, qrGenerate, qrStatus, qrFinish: dravoFinish, forgot, me }
}
