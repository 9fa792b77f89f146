import { describe, expect, it } from 'vitest'
import { plural } from './text.js'

describe('plural', () => {
  it.each([
    [0, 'foto', undefined, 'fotos'],
    [1, 'foto', undefined, 'foto'],
    [2, 'foto', undefined, 'fotos'],
    [0, 'foto escolhida', 'fotos escolhidas', 'fotos escolhidas'],
    [1, 'foto escolhida', 'fotos escolhidas', 'foto escolhida'],
    [3, 'foto escolhida', 'fotos escolhidas', 'fotos escolhidas'],
  ])('%i with "%s" (plural %s) reads "%s"', (n, one, many, want) => {
    expect(plural(n, one, many)).toBe(want)
  })
})
