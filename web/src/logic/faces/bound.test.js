import { describe, it, expect, vi } from 'vitest'
import { createBound, BOUND_MIN_LENGTH } from './bound.js'

const seeded = (seed) => () => ((seed = (seed * 16807) % 2147483647) / 2147483647)

// The bound as plainly written: whole numbers of 1/2048 clamped to ±2047,
// summed over the query's whole steps of 8, against the limit for the radius.
function plainCandidates(rows, query, radius) {
  const q = (v) => Math.max(-2047, Math.min(2047, Math.round(v * 2048))) || 0
  const k = Math.floor(query.length / 8) * 8
  const limit = Math.ceil((radius * 2048 + Math.sqrt(k) + 1) ** 2)
  const out = []
  rows.forEach((row, r) => {
    let sum = 0
    for (let i = 0; i < k; i++) sum += (q(query[i]) - q(row[i] ?? 0)) ** 2
    if (sum < limit) out.push(r)
  })
  return out
}

const found = (bound, query, rows) => Array.from(bound.found.subarray(0, bound.candidates(query, rows)))

describe('the bound of face distances', () => {
  it('is to be had here, for descriptors of 48 numbers or more', () => {
    expect(createBound(0.5)).not.toBeNull()
    expect(BOUND_MIN_LENGTH).toBe(48)
  })

  it('leaves exactly the rows whose whole-number sum stays under the limit, as rows grow and lengthen', () => {
    const rnd = seeded(42)
    const bound = createBound(0.5)
    const rows = []
    const add = (length, around) => {
      const row = Array.from({ length }, (_, i) => (around ? around[i] ?? 0 : 0) + (rnd() - 0.5) * (around ? 0.09 : 0.2))
      bound.set(rows.length, row, length)
      rows.push(row)
    }
    // rows of 128 numbers, then longer and shorter ones, many of them near others
    for (let r = 0; r < 300; r++) add(128, r % 3 ? rows[Math.floor(rnd() * rows.length)] : null)
    for (let r = 0; r < 40; r++) add([130, 64, 48, 200][r % 4], rows[Math.floor(rnd() * rows.length)])
    let near = 0
    for (const length of [48, 55, 64, 128, 130, 200]) {
      for (let t = 0; t < 40; t++) {
        const query = rows[Math.floor(rnd() * rows.length)].slice(0, length).map((v) => v + (rnd() - 0.5) * 0.06)
        while (query.length < length) query.push(0)
        const want = plainCandidates(rows, query, 0.5)
        near += want.length
        expect(found(bound, query, rows.length), `length ${length}`).toEqual(want)
      }
    }
    expect(near).toBeGreaterThan(240) // rows are left after the first six steps as well as before
    // only the first rows asked for
    const query = rows[5].slice()
    expect(found(bound, query, 5)).toEqual(plainCandidates(rows.slice(0, 5), query, 0.5))
  })

  it.each([
    ['near the radius', (rnd) => (rnd() - 0.5) * 0.09],
    ['every other number beyond the whole numbers (clamped)', (rnd, i) => (i % 2 ? 1.5 : -0.98) + (rnd() - 0.5) * 0.09],
    ['with numbers that are not numbers', (rnd) => (rnd() < 0.002 ? NaN : (rnd() - 0.5) * 0.09)],
  ])('never leaves out a row closer than the radius: %s', (_, value) => {
    const rnd = seeded(7)
    const bound = createBound(0.5)
    const rows = Array.from({ length: 200 }, () => Array.from({ length: 128 }, (_, i) => value(rnd, i)))
    rows.forEach((row, r) => bound.set(r, row, 128))
    let close = 0
    for (let t = 0; t < 100; t++) {
      const query = Array.from({ length: 128 }, (_, i) => value(rnd, i))
      const got = new Set(found(bound, query, rows.length))
      for (let r = 0; r < rows.length; r++) {
        const dist = Math.sqrt(rows[r].reduce((s, v, i) => s + (query[i] - v) ** 2, 0))
        if (dist < 0.5) {
          close++
          expect(got.has(r)).toBe(true)
        }
      }
    }
    expect(close).toBeGreaterThan(0)
  })

  it('answers for each of several bounds used in turn as it would alone, from one instance', () => {
    const rnd = seeded(3)
    createBound(0.5) // the page's instance is made by then
    const made = vi.spyOn(WebAssembly, 'Instance')
    // three bounds whose rows differ in number and length, set and asked in turn,
    // each growing (more rows, longer rows) while the others hold the memory
    const bounds = [createBound(0.5), createBound(0.5), createBound(0.5)].map((bound) => ({ bound, rows: [] }))
    const add = (b, length) => {
      const around = b.rows.length && rnd() < 0.7 ? b.rows[Math.floor(rnd() * b.rows.length)] : null
      const row = Array.from({ length }, (_, i) => (around?.[i] ?? 0) + (rnd() - 0.5) * (around ? 0.09 : 0.2))
      b.bound.set(b.rows.length, row, length)
      b.rows.push(row)
    }
    let near = 0
    for (let turn = 0; turn < 12; turn++) {
      bounds.forEach((b, k) => {
        const length = turn > 6 && k === 1 ? 200 : 128
        for (let r = 0; r < 10 + 20 * k; r++) add(b, length)
        const query = b.rows[Math.floor(rnd() * b.rows.length)].map((v) => v + (rnd() - 0.5) * 0.06)
        const want = plainCandidates(b.rows, query, 0.5)
        near += want.length
        expect(found(b.bound, query, b.rows.length), `bound ${k}, turn ${turn}`).toEqual(want)
      })
    }
    expect(near).toBeGreaterThan(36)
    expect(made).not.toHaveBeenCalled()
    made.mockRestore()
  })
})
