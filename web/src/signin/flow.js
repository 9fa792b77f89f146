// The sign-in screen's steps, without the screen: the provider and method
// chosen, the password, code, two-step and forgotten-password steps, the QR
// code with its countdown and status checks, the remembered provider and
// user names. The screen owns `state` (a reactive object made from
// `initialLoginState`) and renders it; every change goes through the flow.

import { messageOf, SigninError, textOf } from './failure.js'
import { isProviderKey, providerOf } from './providers.js'

export const QR_PREFIX = 'DVQR1:'
export const QR_SECONDS = 120
export const QR_TICK_MS = 1000
export const QR_POLL_MS = 2000
export const TWOFA_LENGTH = 6

const PROVIDER_KEY = 'quorvel:login:provider'
const userKey = (provider) => 'quorvel:login:user:' + provider

export const QR_TEXTS = Object.freeze({
  loading: 'Gerando código…',
  pending: 'Abra o app Dravo no celular e aponte a câmera para o código.',
  scanned: 'Código lido. Confirme o acesso no celular.',
  expired: 'O código expirou.',
  denied: 'O acesso foi recusado no celular.',
  error: 'Não foi possível gerar o código.',
})

const CHANNEL_IN_NOTE = { email: 'e-mail', sms: 'SMS', whatsapp: 'WhatsApp' }
const CHANNEL_LABEL = { email: 'E-mail', sms: 'SMS', whatsapp: 'WhatsApp' }

/** The channel's name inside a sentence ("e-mail" for an unknown one). */
export const channelName = (type) => CHANNEL_IN_NOTE[type] ?? 'e-mail'
/** The channel's name on its button (an unknown type as it is). */
export const channelLabel = (type) => CHANNEL_LABEL[type] ?? String(type ?? '')

/** The user field's label for a provider. */
export const userLabel = (provider) => (provider === 'dravo' ? 'E-mail ou usuário' : 'Usuário ou e-mail')

/** The digits of a typed or pasted text, at most `max` of them. */
export const digitsOf = (text, max) => String(text ?? '').replace(/\D+/g, '').slice(0, max)

/** "m:ss" of a number of seconds. */
export function clockText(seconds) {
  const s = Math.max(0, Math.floor(seconds))
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`
}

/** The screen's first state: the provider chosen last and its user name. */
export function initialLoginState(storage) {
  const stored = storage.get(PROVIDER_KEY)
  const provider = isProviderKey(stored) ? stored : 'dravo'
  return {
    provider,
    method: 'password',
    step: 'form',
    busy: false,
    error: '',
    note: '',
    showPassword: false,
    user: storage.get(userKey(provider)) ?? '',
    password: '',
    code: '',
    twofa: '',
    tempToken: '',
    email: '',
    challenge: '',
    hint: '',
    options: [],
    qr: { image: '', status: 'idle', left: 0, code: '' },
  }
}

/**
 * The flow over `state`. deps: signin (createSignin), storage (guardedStorage of logic/storage.js),
 * renderQr(text) answering an image URL, focus(field) for "user",
 * "password" or "code", done(sign-in) called once at the end.
 */
export function createLoginFlow({ state, signin, storage, renderQr, focus = () => {}, done }) {
  let finished = false
  let epoch = 0 // moves on at every reset: answers of an earlier step change no step
  let qrRun = 0 // moves on whenever the QR code stops being watched
  let countdown = null
  let poll = null

  const provider = () => providerOf(state.provider)

  // ---- the guard of every submitting action ---------------------------

  async function run(action) {
    if (state.busy || finished) return
    state.error = ''
    state.busy = true
    try {
      await action()
    } catch (err) {
      if (!finished) state.error = messageOf(err)
    } finally {
      state.busy = false
    }
  }

  function success(session) {
    if (finished) return
    finished = true
    storage.set(userKey(state.provider), state.user.trim())
    stopQr()
    done(session)
  }

  // ---- provider, method, reset --------------------------------------------

  function setProvider(key) {
    if (!isProviderKey(key) || key === state.provider) return
    state.provider = key
    storage.set(PROVIDER_KEY, key)
    state.user = storage.get(userKey(key)) ?? ''
    if (!provider().methods.includes(state.method)) state.method = 'password'
    reset()
  }

  function setMethod(method) {
    if (!provider().methods.includes(method) || method === state.method) return
    state.method = method
    reset()
  }

  function reset() {
    epoch += 1
    state.step = 'form'
    state.error = ''
    state.note = ''
    state.password = ''
    state.code = ''
    state.twofa = ''
    stopQr()
    if (state.method === 'qr') qrStart()
  }

  function openForgot() {
    epoch += 1
    state.error = ''
    state.note = ''
    state.step = 'forgot'
  }

  // ---- password and two-step code ----------------------------------------

  const submitPassword = () =>
    run(async () => {
      const user = state.user.trim()
      if (!user || !state.password) throw new SigninError('Preencha usuário e senha.')
      const at = epoch
      if (state.provider !== 'dravo') return success((await signin.ov.login(user, state.password)).session)
      const answer = await signin.dravo.login(user, state.password)
      if (!('twofa' in answer)) return success(answer.session)
      if (at !== epoch) return
      state.tempToken = answer.twofa ?? ''
      state.twofa = ''
      state.step = 'twofa'
      focus('code')
    })

  const submitTwofa = () =>
    run(async () => {
      if (state.twofa.length !== TWOFA_LENGTH) throw new SigninError('O código tem 6 dígitos.')
      success(await signin.dravo.verify2fa(state.tempToken, state.twofa))
    })

  function inputTwofa(text) {
    state.twofa = digitsOf(text, TWOFA_LENGTH)
    if (state.twofa.length === TWOFA_LENGTH && state.step === 'twofa' && !state.busy) return submitTwofa()
  }

  // ---- code sent to the user ---------------------------------------------

  /** Asks for a code; `channel` when the user chose one. */
  const requestCode = (channel) =>
    run(async () => {
      const user = state.user.trim()
      if (!user) throw new SigninError('Informe ' + userLabel(state.provider).toLowerCase() + '.')
      const at = epoch
      if (state.provider === 'dravo') {
        const a = await signin.dravo.requestCode(user, channel)
        if (at !== epoch) return
        if (a.needsChannelSelection) {
          state.options = (Array.isArray(a.options) ? a.options : []).map((o) => ({
            type: textOf(o?.type) ?? '',
            masked: textOf(o?.masked) ?? '',
          }))
          state.step = 'channel'
          return
        }
        state.email = textOf(a.email) ?? user
        const target = textOf(a.maskedTarget)
        state.note = target
          ? `Enviamos o código por ${channelName(a.channel)} para ${target}.`
          : (textOf(a.message) ?? 'Código enviado.')
      } else {
        const a = await signin.ov.requestCode(user)
        if (at !== epoch) return
        state.challenge = textOf(a.challenge) ?? ''
        state.hint = textOf(a.hint) ?? ''
        state.note = state.hint
          ? `Enviamos o código para ${state.hint}.`
          : 'Se a conta existir, enviamos um código para o e-mail cadastrado.'
      }
      state.code = ''
      state.step = 'code'
      focus('code')
    })

  const submitCode = () =>
    run(async () => {
      const { codeLength } = provider()
      const code = digitsOf(state.code, Infinity)
      if (code.length !== codeLength) throw new SigninError(`O código tem ${codeLength} dígitos.`)
      if (state.provider === 'dravo') return success(await signin.dravo.verifyCode(state.email, code))
      if (!state.challenge) throw new SigninError('Não encontramos essa conta. Confira o usuário e peça um novo código.')
      success(await signin.ov.verifyCode(state.challenge, code))
    })

  function inputCode(text) {
    const { codeLength } = provider()
    state.code = digitsOf(text, codeLength)
    if (state.code.length === codeLength && state.step === 'code' && !state.busy) return submitCode()
  }

  // ---- forgotten password ------------------------------------------------

  const submitForgot = () =>
    run(async () => {
      const user = state.user.trim()
      if (!user) {
        throw new SigninError(state.provider === 'dravo' ? 'Informe o e-mail da conta.' : 'Informe o usuário ou e-mail.')
      }
      const at = epoch
      const note = await (state.provider === 'dravo' ? signin.dravo.forgot(user) : signin.ov.forgot(user))
      if (at !== epoch) return
      state.note = note
      state.step = 'forgot-sent'
    })

  // ---- QR code -------------------------------------------------------------

  function stopQr() {
    clearInterval(countdown)
    clearInterval(poll)
    countdown = poll = null
    qrRun += 1
    state.qr.code = ''
  }

  async function qrStart() {
    stopQr()
    const at = qrRun
    state.qr.status = 'loading'
    state.qr.image = ''
    try {
      const { code, expires_in: expiresIn } = await signin.dravo.qrGenerate()
      if (at !== qrRun) return
      state.qr.code = code
      const image = await renderQr(QR_PREFIX + code)
      if (at !== qrRun) return
      state.qr.image = image
      state.qr.status = 'pending'
      state.qr.left = Number(expiresIn) > 0 ? Math.floor(Number(expiresIn)) : QR_SECONDS
      countdown = setInterval(tick, QR_TICK_MS)
      poll = setInterval(() => check(at, code), QR_POLL_MS)
    } catch (err) {
      if (at !== qrRun) return
      state.qr.status = 'error'
      state.error = messageOf(err)
    }
  }

  function tick() {
    state.qr.left -= 1
    if (state.qr.left <= 0) {
      state.qr.left = 0
      state.qr.status = 'expired'
      stopQr()
    }
  }

  async function check(at, code) {
    let answer
    try {
      answer = await signin.dravo.qrStatus(code)
    } catch {
      return // the next tick tries again
    }
    if (at !== qrRun || finished) return // no longer the watched code
    const { status, data } = answer
    if (status === 'approved' && data) {
      stopQr()
      const finishing = qrRun
      try {
        success(await signin.dravo.qrFinish(data))
      } catch (err) {
        // the box offers a new code, the error line says why this one failed
        if (finishing !== qrRun) return
        state.qr.status = 'error'
        state.error = messageOf(err)
      }
    } else if (status === 'denied') {
      state.qr.status = 'denied'
      stopQr()
    } else if (status === 'expired' || status === 'consumed' || status === 'not_found') {
      state.qr.status = 'expired'
      stopQr()
    } else if (typeof status === 'string' && status) {
      state.qr.status = status
    }
  }

  /** Stops the QR timers for good; the screen calls it when it goes away. */
  function dispose() {
    epoch += 1
    stopQr()
  }

  if (state.method === 'qr') qrStart()

  return {
    setProvider,
    setMethod,
    reset,
    openForgot,
    submitPassword,
    submitTwofa,
    inputTwofa,
    requestCode,
    submitCode,
    inputCode,
    submitForgot,
    qrStart,
    dispose,
  }
}
