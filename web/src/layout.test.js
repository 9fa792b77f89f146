import { describe, it, expect } from 'vitest'

// Sources by path, without their tests and test helpers.
const sources = Object.entries(
  import.meta.glob(['./**/*.{vue,js}', '!./**/*.test.js', '!./testing/**'], { query: '?raw', import: 'default', eager: true }),
)
const importsOf = (text) => [...text.matchAll(/(?:^|\n)\s*(?:import|export)\s[^'"]*?from\s+['"]([^'"]+)['"]/g)].map((m) => m[1])

describe('source layout', () => {
  it('logic imports nothing from vue, native, state or components', () => {
    const offending = sources
      .filter(([path]) => path.startsWith('./logic/'))
      .flatMap(([path, text]) => importsOf(text).filter((i) => /^(vue($|\/)|(@|(\.\.\/)+)(native|state|components|views)\/)/.test(i)).map((i) => `${path}: ${i}`))
    expect(offending).toEqual([])
  })

  it("only native/ touches the shell's page API", () => {
    const offending = sources.filter(([path, text]) => !path.startsWith('./native/') && text.includes('__QUORVEL__'))
    expect(offending.map(([path]) => path)).toEqual([])
    expect(sources.filter(([, text]) => text.includes('__QUORVEL__')).map(([path]) => path)).toEqual(['./native/bridge.js'])
  })
})
