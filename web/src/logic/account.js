// How the signed-in account is named on screen.

const words = (text) => (typeof text === 'string' ? text.trim().split(/\s+/).filter(Boolean) : [])

/**
 * The avatar's initials: the first letter of the first word and, when there
 * are several words, of the last, upper case; from the profile's name, else
 * from the user name preference, else "P".
 */
export function initials(name, userName) {
  let w = words(name)
  if (!w.length) w = words(userName)
  if (!w.length) return 'P'
  const first = (word) => Array.from(word)[0]
  return (first(w[0]) + (w.length > 1 ? first(w[w.length - 1]) : '')).toUpperCase()
}

/** The provider's name: "Dravo" for "dravo", "olvo" for any other. */
export const providerName = (provider) => (provider === 'dravo' ? 'Dravo' : 'olvo')

/** True when the browser runs on a Mac (the modifier is ⌘ there, Ctrl elsewhere). */
export const isMac = (userAgent) => typeof userAgent === 'string' && userAgent.includes('Mac')
