import { describe, it, expect } from 'vitest'
import { clusterFaces, toggleKeyFace, keyFacesFrom, isSamePerson } from './people.js'

// Descriptors of 4 numbers are enough for the grouping: only distances count.
const D = (...v) => v
const A = D(0, 0, 0, 0)
const A2 = D(0.1, 0, 0, 0)
const B = D(1, 1, 0, 0)
const face = (descriptor, w = 0.1) => ({ w, descriptor })
const photo = (id, ...faces) => ({ id, faces })

describe('clusterFaces', () => {
  it('keeps people seen in at least two photos', () => {
    const people = clusterFaces([photo('1', face(A)), photo('2', face(A2)), photo('3', face(A)), photo('4', face(B))])
    expect(people).toHaveLength(1)
    expect(people[0].id).toBe('p0')
    expect([...people[0].photos]).toEqual(['1', '2', '3'])
    expect(people[0].n).toBe(3)
  })

  it('moves the centroid as the running mean of its faces', () => {
    const [p] = clusterFaces([photo('1', face(D(0, 0))), photo('2', face(D(0.3, 0))), photo('3', face(D(0.3, 0.3)))])
    expect(p.centroid[0]).toBeCloseTo(0.2, 12)
    expect(p.centroid[1]).toBeCloseTo(0.1, 12)
  })

  it.each([
    ['a face of w 0.039 is not grouped', 0.039, 0],
    ['a face of w 0.04 counts', 0.04, 1],
  ])('%s', (_, w, count) => {
    expect(clusterFaces([photo('1', face(A, w)), photo('2', face(A, w))])).toHaveLength(count)
  })

  it.each([
    ['exactly 0.5 away starts a new person', D(0.5, 0, 0, 0), [2, 2]],
    ['just under 0.5 joins', D(0.4999, 0, 0, 0), [4]],
  ])('%s', (_, other, sizes) => {
    const people = clusterFaces([photo('1', face(A)), photo('2', face(A)), photo('3', face(other)), photo('4', face(other))])
    expect(people.map((p) => p.photos.size)).toEqual(sizes)
  })

  it('joins the nearest person, the earliest on equal distances', () => {
    const left = D(-0.4, 0, 0, 0)
    const right = D(0.4, 0, 0, 0)
    const people = clusterFaces([
      photo('1', face(left)), photo('2', face(right)),
      photo('3', face(D(0, 0.1, 0, 0))), // equally near both: the left, made first
      photo('4', face(D(0.3, 0, 0, 0))), // nearer the right one
    ])
    expect(people.map((p) => [...p.photos])).toEqual([['1', '3'], ['2', '4']])
  })

  it('ranks by photos, ties in order of making, and counts a photo once', () => {
    const people = clusterFaces([
      photo('1', face(B)), photo('2', face(B)),
      photo('3', face(A), face(A2)), photo('4', face(A)), photo('5', face(A)),
    ])
    expect(people.map((p) => [p.id, p.photos.size, p.n])).toEqual([['p0', 3, 4], ['p1', 2, 2]])
  })

  it('samples the widest face of each person', () => {
    const wide = face(A2, 0.3)
    const p2 = photo('2', wide)
    const [p] = clusterFaces([photo('1', face(A, 0.1)), p2, photo('3', face(A, 0.2))])
    expect(p.sample).toEqual({ photo: p2, face: wide })
  })

  it('skips photos without faces and faces without descriptors', () => {
    expect(clusterFaces([photo('1'), { id: '2', faces: null }, photo('3', { w: 0.5, descriptor: [] }, { w: 0.5 })])).toEqual([])
  })
})

describe('key faces', () => {
  it('appends a new person rounded to 4 decimals', () => {
    expect(toggleKeyFace([B], [0.123456, 0.00005, 0, 0])).toEqual([B, [0.1235, 0.0001, 0, 0]])
  })

  it('removes the first stored key face of the same person instead of adding a second', () => {
    const near = D(0.44, 0, 0, 0)
    expect(toggleKeyFace([B, near, A], A)).toEqual([B, A])
  })

  it('treats a key face 0.45 away as another person', () => {
    expect(isSamePerson(A, D(0.45, 0, 0, 0))).toBe(false)
    expect(toggleKeyFace([D(0.45, 0, 0, 0)], A)).toHaveLength(2)
  })

  it.each([
    ['a stored list', [[0.1, 0.2], [0.3]], [[0.1, 0.2], [0.3]]],
    ['nothing stored', null, []],
    ['an object', { a: 1 }, []],
    ['a list holding text', [['x']], []],
    ['a list holding an empty list', [[]], []],
  ])('reads %s', (_, stored, want) => {
    expect(keyFacesFrom(stored)).toEqual(want)
  })
})
