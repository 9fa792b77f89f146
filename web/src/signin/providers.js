// The two account providers the app signs in with, in the order the sign-in
// screen shows them.

export const PROVIDERS = Object.freeze([
  Object.freeze({ key: 'dravo', name: 'Dravo', methods: Object.freeze(['password', 'code', 'qr']), codeLength: 9 }),
  Object.freeze({ key: 'olvo', name: 'olvo', methods: Object.freeze(['password', 'code']), codeLength: 6 }),
])

/** The provider of a key; any key other than "dravo" is served as "olvo". */
export function providerOf(key) {
  return key === 'dravo' ? PROVIDERS[0] : PROVIDERS[1]
}

/** True for the keys of PROVIDERS. */
export const isProviderKey = (key) => PROVIDERS.some((p) => p.key === key)
