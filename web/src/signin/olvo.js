// The "olvo" client: the maker's account endpoints.

import { bodyOf, fail, ok } from './failure.js'
import { ovFields } from './profiles.js'

export function createOvClient(call, { ovFinish }) {
  const post = (path, body) => call('olvo', 'POST', path, body, false)

  async function login(user, password) {
    const r = await post('/api/quorvel/auth/login', { user, password })
    if (!ok(r)) fail(r, 'Usuário ou senha inválidos.')
    return { session: await ovFinish(bodyOf(r)) }
  }

  /** Asks for a sign-in code: {challenge, hint}. */
  async function requestCode(user) {
    const r = await post('/api/auth/code/request', { user })
    if (!ok(r)) fail(r, 'Não foi possível enviar o código.')
    return bodyOf(r)
  }

  async function verifyCode(challenge, code) {
    const r = await post('/api/quorvel/auth/code/verify', { challenge, code })
    if (!ok(r)) fail(r, 'Código inválido ou expirado.')
    return ovFinish(bodyOf(r))
  }

  async function forgot(user) {
    const r = await post('/api/auth/recover', { user })
    if (!ok(r)) fail(r, 'Não foi possível enviar o e-mail.')
    return 'Se a conta existir, você vai receber um e-mail com o link para redefinir a senha.'
  }

  /** {status, profile}: see the "dravo" client's `me`. */
  async function me() {
    const r = await call('olvo', 'GET', '/api/quorvel/auth/me', null, true)
    const user = bodyOf(r).user
    return { status: r?.status, profile: ok(r) && user != null ? ovFields(user) : null }
  }

  return { login, requestCode, verifyCode, forgot, me }
}
