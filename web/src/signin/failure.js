// The backend answers as the user reads them: which answers count as ok and
// the text a failed one shows.

/** A failure whose message is the text the sign-in screen shows. */
export class SigninError extends Error {
  constructor(message) {
    super(message)
    this.name = 'SigninError'
  }
}

export const TOO_MANY = 'Muitas tentativas. Aguarde um pouco e tente de novo.'
export const BAD_LOGIN = 'Usuário ou senha inválidos.'
export const SERVER_DOWN = 'O servidor não respondeu como esperado. Tente de novo em instantes.'
export const NO_SESSION = 'O servidor não devolveu a sessão.'

/** The answer body when it is a JSON object (an array has no fields), else an empty object. */
export const bodyOf = (response) => {
  const b = response?.body
  return b !== null && typeof b === 'object' ? b : {}
}

/** A text field of a record: a non-blank string, else null. */
export const textOf = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null)

/** The server's own message of an answer: its `message`, else its `error`, when a non-blank text. */
export function serverMessage(response) {
  const b = bodyOf(response)
  return textOf(b.message) ?? textOf(b.error)
}

export const ok = (response) => {
  const s = response?.status
  return typeof s === 'number' && s >= 200 && s < 300
}

/** The text a failed answer shows; `fallback` when the server says nothing usable. */
export function failureText(response, fallback) {
  const status = response?.status
  const m = serverMessage(response)
  if (status === 429) return TOO_MANY
  if (status === 401 && m == null) return BAD_LOGIN
  if (status >= 500) return SERVER_DOWN
  return m ?? fallback
}

/** Throws the failure of an answer. */
export function fail(response, fallback) {
  throw new SigninError(failureText(response, fallback))
}

/** The text of anything thrown: native commands reject with plain texts. */
export function messageOf(err) {
  if (typeof err === 'string') return err
  if (err && typeof err.message === 'string') return err.message
  return String(err)
}
