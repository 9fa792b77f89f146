import fs from 'node:fs'
import { describe, expect, it } from 'vitest'
import { COLOR } from './constants.js'
import { FRAG } from './shaders.js'

// The native renderer's named numbers: `inline constexpr float kName = v;`
// (a literal, or one literal divided by another, in single precision).
const HEADER = new URL('../../../src/develop/coefficients.hpp', import.meta.url)

const single = (text) => Math.fround(Number(text.trim().replace(/f$/, '')))

function nativeConstants() {
  const out = {}
  const decl = /inline\s+constexpr\s+(?:float|double|(?:std::)?u?int\d+_t|int|unsigned)\s+k(\w+)\s*=\s*([^;]+);/g
  for (const [, name, value] of fs.readFileSync(HEADER, 'utf8').matchAll(decl)) {
    const parts = value.split('/')
    const v = parts.length === 2 ? Math.fround(single(parts[0]) / single(parts[1])) : single(value)
    out[name.replace(/([a-z0-9])([A-Z])/g, '$1_$2').toUpperCase()] = v
  }
  return out
}

describe('the shader constants', () => {
  it('are the native renderer\'s, name by name, in single precision', () => {
    const native = nativeConstants()
    expect(Object.keys(native).length).toBeGreaterThan(40)
    expect(Object.keys(COLOR).sort()).toEqual(Object.keys(native).sort())
    for (const [name, v] of Object.entries(COLOR)) expect([name, Math.fround(v)]).toEqual([name, native[name]])
  })

  it('are each declared in the fragment shader under the same name', () => {
    for (const name of Object.keys(COLOR)) expect(FRAG).toMatch(new RegExp(`const float ${name} = `))
  })
})
