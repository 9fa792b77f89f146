import { describe, it, expect } from 'vitest'
import { initials, providerName, isMac } from './account.js'

describe('the account on screen', () => {
  it.each([
    ['Ana Souza', '', 'AS'],
    ['ana maria de souza', '', 'AS'],
    ['  Ana  ', '', 'A'],
    ['Élio Ávila', '', 'ÉÁ'],
    [null, 'Bruno Lima', 'BL'],
    ['   ', 'bruno', 'B'],
    [undefined, '', 'P'],
    [42, '  ', 'P'],
  ])('the initials of %j (user name %j) are %j', (name, userName, out) => {
    expect(initials(name, userName)).toBe(out)
  })

  it('names the providers', () => {
    expect([providerName('dravo'), providerName('olvo'), providerName(undefined)]).toEqual(['Dravo', 'olvo', 'olvo'])
  })

  it('tells a Mac by its user agent', () => {
    expect(isMac('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15')).toBe(true)
    expect(isMac('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBe(false)
    expect(isMac(undefined)).toBe(false)
  })
})
