import { describe, it, expect, vi } from 'vitest'
import { clusterFaces, createGrouping, packFaces, createPackedGrouping, resumeGrouping, toggleKeyFace, keyFacesFrom, isSamePerson } from './people.js'
import { createShard, createBlockedGrouping } from './blocked.js'
import { faceDistance } from '@/logic/culling.js'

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

// The grouping as plainly written: every face against every person, with
// faceDistance itself. The grouping must give exactly its people.
function plainGrouping(photos) {
  const people = []
  for (const photo of photos) {
    for (const face of photo.faces ?? []) {
      const d = face.descriptor
      if (!(face.w >= 0.04) || !d || !d.length) continue
      let best = null
      let bestDist = 0.5
      for (const p of people) {
        const dist = faceDistance(d, p.centroid)
        if (dist < bestDist) [best, bestDist] = [p, dist]
      }
      const person = best ?? { centroid: Float64Array.from(d), n: 0, photos: new Set(), sample: null }
      if (!best) people.push(person)
      person.n += 1
      for (let i = 0; i < person.centroid.length; i++) person.centroid[i] += ((d[i] ?? 0) - person.centroid[i]) / person.n
      person.photos.add(photo.id)
      if (!person.sample || face.w > person.sample.face.w) person.sample = { photo, face }
    }
  }
  return people
    .map((p, order) => ({ p, order }))
    .filter(({ p }) => p.photos.size >= 2)
    .sort((a, b) => b.p.photos.size - a.p.photos.size || a.order - b.order)
    .map(({ p }, i) => ({ id: 'p' + i, centroid: Array.from(p.centroid), n: p.n, photos: p.photos, sample: p.sample }))
}

describe('the grouping', () => {
  // People 0.3 to 0.7 apart, faces spread about them, many near the join distance.
  function shoot(seed, count, spread = 0.12) {
    let x = seed
    const rnd = () => ((x = (x * 16807) % 2147483647) / 2147483647)
    const r4 = (v) => Math.round(v * 1e4) / 1e4
    const centres = Array.from({ length: 12 }, () => Array.from({ length: 128 }, () => (rnd() - 0.5) * spread))
    return Array.from({ length: count }, (_, i) => ({
      id: 'ph' + i,
      faces: Array.from({ length: Math.floor(rnd() * 4) }, () => ({
        w: rnd() < 0.1 ? 0.03 : 0.05 + rnd() * 0.2,
        descriptor: centres[Math.floor(rnd() * 12)].map((v) => r4(v + (rnd() - 0.5) * 0.035)),
      })),
    }))
  }

  // Faces of `people` random people about 1 apart, each face about `spread`
  // from its person's own descriptor; `people` 0: every face another person,
  // but for every tenth, an earlier one seen again a little changed.
  function crowd(seed, count, people, spread) {
    let x = seed
    const rnd = () => ((x = (x * 16807) % 2147483647) / 2147483647)
    const gauss = () => Math.sqrt(-2 * Math.log(1 - rnd())) * Math.cos(2 * Math.PI * rnd())
    const r4 = (v) => Math.round(v * 1e4) / 1e4
    const stranger = () => Array.from({ length: 128 }, () => gauss() / Math.sqrt(256))
    const who = Array.from({ length: people }, stranger)
    const seen = []
    return Array.from({ length: count }, (_, i) => ({
      id: 'c' + i,
      faces: [0, 1].map((k) => {
        const again = !people && (2 * i + k) % 10 === 9
        const base = people ? who[Math.floor(rnd() * people)] : again ? seen[Math.floor(rnd() * seen.length)] : stranger()
        const noise = people ? spread / Math.sqrt(128) : again ? 0.01 : 0
        const descriptor = base.map((v) => r4(v + gauss() * noise))
        seen.push(descriptor)
        return { w: 0.1, descriptor }
      }),
    }))
  }

  // Faces on the edges: 128 numbers, all 0 but for a few.
  const at = (values, length = 128) => {
    const d = Array(length).fill(0)
    for (const [i, v] of Object.entries(values)) d[i] = v
    return d
  }
  const edges = () => [
    // exactly 0.5 away (in one number and spread over four) starts a new person, just under joins
    photo('z1', face(at({}))), photo('z2', face(at({ 7: 0.5 }))), photo('z3', face(at({ 1: 0.25, 40: 0.25, 90: 0.25, 127: 0.25 }))),
    photo('z4', face(at({ 100: 0.4999 }))), photo('z5', face(at({ 7: 0.5 }))),
    // equally near two people: the one made first
    photo('t1', face(at({ 50: -0.4, 60: 2 }))), photo('t2', face(at({ 50: 0.4, 60: 2 }))), photo('t3', face(at({ 51: 0.1, 60: 2 }))),
    photo('t4', face(at({ 51: -0.1, 60: 2 })), face(at({ 50: 0.4, 60: 2 }))),
    // far beyond the numbers the bound holds, yet near each other
    photo('b1', face(at({ 0: 3, 64: -5 }))), photo('b2', face(at({ 0: 3.3, 64: -5 }))), photo('b3', face(at({ 0: -3, 64: 5 }))),
    // other lengths, numbers that are not finite, negative zeros
    photo('l1', face(at({ 3: 0.9 }, 48)), face(at({ 3: 0.9 }, 130))), photo('l2', face(at({ 3: 0.91 }, 56)), face(at({ 3: 0.9, 129: 0.3 }, 130))),
    photo('l3', face(at({ 3: 0.9 }, 47))),
    photo('n1', face(at({ 5: Infinity, 6: 1.5 })), face(at({ 5: NaN, 6: 1.5 }))), photo('n2', face(at({ 6: 1.5 }))),
    photo('m1', face(at({ 9: -0, 10: -0.7 }))), photo('m2', face(at({ 9: -0, 10: -0.75 }))), photo('m3', face(at({ 9: 0, 10: -0.72 }))),
  ]

  it.each([
    ['a shoot of 12 people, faces near the join distance (300 photos)', () => shoot(7, 300, 0.11)],
    ['a shoot of 12 people, faces near the join distance (600 photos)', () => shoot(12345, 600, 0.11)],
    ['a shoot of 12 people further apart', () => shoot(987654, 300, 0.13)],
    ['strangers, some seen again', () => crowd(1, 400, 0)],
    ['100 random people, two faces of one about 0.47 apart', () => crowd(2, 400, 100, 0.33)],
    ['40 random people, two faces of one about 0.51 apart', () => crowd(3, 300, 40, 0.36)],
    ['faces on the edges: the join distance, ties, large numbers, other lengths, NaN', edges],
  ])('gives exactly the plain grouping\'s people: %s', (_, album) => {
    const photos = album()
    const want = plainGrouping(photos)
    expect(want.length).toBeGreaterThan(1)
    expect(clusterFaces(photos)).toEqual(want)
    const plainly = createGrouping({ bound: false })
    for (const p of photos) plainly.add(p)
    expect(plainly.people()).toEqual(want)
  })

  it('gives the same people where the page\'s content policy refuses to run WebAssembly', async () => {
    vi.resetModules()
    const refused = vi.spyOn(WebAssembly, 'Instance').mockImplementation(function () {
      throw new WebAssembly.CompileError("Refused to create a WebAssembly object because 'unsafe-eval' or 'wasm-unsafe-eval' is not an allowed source of script")
    })
    try {
      const { createBound } = await import('./bound.js')
      const { clusterFaces: cluster } = await import('./people.js')
      expect(createBound(0.5)).toBeNull()
      const photos = crowd(2, 200, 100, 0.33)
      expect(cluster(photos)).toEqual(plainGrouping(photos))
    } finally {
      refused.mockRestore()
      vi.resetModules()
    }
  })

  it('puts the edge faces where they belong', () => {
    const people = clusterFaces(edges()).map((p) => [...p.photos].join(' '))
    expect(people).toEqual(expect.arrayContaining(['z1 z4', 'z2 z5', 't1 t3 t4', 't2 t4', 'b1 b2', 'l1 l2 l3', 'm1 m2 m3']))
  })

  it('holds descriptors of other lengths as the plain grouping does', () => {
    const photos = [photo('1', face([0.1, 0.1])), photo('2', face([0.1, 0.1, 0.3, 0.1])), photo('3', face([0.2])), photo('4', face([0.1, 0.2, 0.3]))]
    expect(clusterFaces(photos)).toEqual(plainGrouping(photos))
  })

  // The page packs the faces (in packs of 7 photos), the worker groups them
  // (its answer as the page receives it), and the page goes on from the
  // people it made.
  const elsewhere = (photos) => {
    const faces = photos.map((p) => p.faces)
    const packs = []
    for (let from = 0; from < photos.length; from += 7) packs.push(packFaces(photos, faces, from, Math.min(photos.length, from + 7)))
    const worker = createPackedGrouping()
    for (const pack of packs) worker.add(structuredClone(pack))
    return resumeGrouping(structuredClone(worker.grouped()), packs, photos, faces)
  }
  const finiteEdges = () => edges().filter((p) => p.id !== 'n1')

  it.each([
    ['a shoot of 12 people, some faces too narrow', () => shoot(7, 300, 0.11)],
    ['strangers, some seen again', () => crowd(1, 400, 0)],
    ['100 random people', () => crowd(2, 400, 100, 0.33)],
    ['faces on the edges but NaN, photos without faces or descriptors', () => [
      ...finiteEdges(), photo('none'), { id: 'nofaces', faces: null }, photo('nodesc', { w: 0.2 }), photo('empty', face([])),
    ]],
  ])('gives the page\'s people when grouped in another thread, and grows on alike: %s', (_, album) => {
    const photos = album()
    const half = photos.length >> 1
    const resumed = elsewhere(photos.slice(0, half))
    const page = createGrouping()
    for (const p of photos.slice(0, half)) page.add(p)
    const people = resumed.people()
    expect(people).toEqual(page.people())
    people.forEach((p) => expect(photos.find((ph) => ph.id === p.sample.photo.id).faces).toContain(p.sample.face))
    for (const p of photos.slice(half)) {
      resumed.add(p)
      page.add(p)
    }
    expect(resumed.people()).toEqual(page.people())
    expect(resumed.people()).toEqual(clusterFaces(photos))
  })

  // The grouping shared out over `count` shards in blocks of `size` faces
  // (messages as copies), from the same packs of 7 photos as above.
  const packsOf = (photos) => {
    const faces = photos.map((p) => p.faces)
    const packs = []
    for (let from = 0; from < photos.length; from += 7) packs.push(packFaces(photos, faces, from, Math.min(photos.length, from + 7)))
    return packs
  }
  // The shards compare each block with every block put before it applied
  // (lag 1), or all but the last one (lag 2).
  const blocked = (photos, count, size, lag) => {
    const shards = Array.from({ length: count }, (_, i) => createShard(i, count))
    const grouping = createBlockedGrouping()
    const placed = []
    for (const pack of packsOf(photos)) {
      grouping.add(structuredClone(pack))
      for (const s of shards) s.add(structuredClone(pack))
    }
    for (let from = 0; from < grouping.size; from += size) {
      const to = Math.min(grouping.size, from + size)
      const apply = placed.length - lag
      if (apply >= 0) for (const s of shards) s.apply(placed[apply].from, structuredClone(placed[apply].rows))
      const answers = shards.map((s) => structuredClone(s.compare(from, to)))
      placed.push({ from, rows: grouping.place(from, to, answers) })
    }
    return grouping.grouped()
  }
  const packed = (photos) => {
    const g = createPackedGrouping()
    for (const pack of packsOf(photos)) g.add(pack)
    return g.grouped()
  }
  /** The names of the grouped() arrays that differ, bit for bit (toEqual is slow on long typed arrays). */
  const differing = (got, want) =>
    [...new Set([...Object.keys(got), ...Object.keys(want)])].filter(
      (k) => got[k]?.constructor !== want[k]?.constructor || !Buffer.from(got[k].buffer).equals(Buffer.from(want[k].buffer)),
    )

  it.each([
    ['a shoot of 12 people, faces near the join distance', () => shoot(7, 300, 0.11), [[1, 1], [3, 5], [2, 64]]],
    ['strangers, some seen again', () => crowd(1, 400, 0), [[1, 1000], [4, 9], [3, 128]]],
    ['100 random people, two faces of one about 0.47 apart', () => crowd(2, 400, 100, 0.33), [[2, 1], [3, 7], [5, 100]]],
    ['faces on the edges but NaN: the join distance, ties, other lengths', finiteEdges, [[2, 1], [3, 2], [2, 4], [4, 100]]],
    // the third face moves the second's person 0.225 away, and the fourth,
    // 0.3 from where it was, is 0.525 from it now: in the same block of two,
    // or in the next block of one
    ['a centroid moved in the block or the one before, away from a face near where it stood', () => [
      photo('f0', face(at({ 0: 5 }, 64))), photo('f1', face(at({}, 64))), photo('f2', face(at({ 1: 0.45 }, 64))),
      photo('f3', face(at({ 1: -0.3 }, 64))), photo('f4', face(at({ 1: -0.3 }, 64))),
    ], [[1, 1], [1, 2], [2, 2]]],
  ])('gives exactly the packed grouping\'s people when shared out over shards in blocks: %s', (_, album, ways) => {
    const photos = album()
    const want = packed(photos)
    expect(want.length.length).toBeGreaterThan(2)
    for (const [count, size] of ways) {
      for (const lag of [1, 2]) expect(differing(blocked(photos, count, size, lag), want), `${count} shards, blocks of ${size}, lag ${lag}`).toEqual([])
    }
  })

  it.each([
    ['NaN', NaN], ['Infinity', Infinity], ['a text', '0.1'], ['nothing', null],
  ])('leaves faces to the page where a descriptor holds %s', (_, value) => {
    const photos = [photo('a', face([0.1, 0.2])), photo('b', face([0.1, value]))]
    expect(packFaces(photos, photos.map((p) => p.faces))).toBeNull()
    expect(packFaces(photos, photos.map((p) => p.faces), 0, 1)).not.toBeNull()
  })

  it('grows by photos, and the people it gives are copies', () => {
    const photos = shoot(3, 200)
    const g = createGrouping()
    for (const p of photos.slice(0, 100)) g.add(p)
    const before = g.people()
    const frozen = JSON.stringify(before.map((p) => [p.centroid, [...p.photos]]))
    for (const p of photos.slice(100)) g.add(p)
    expect(g.people()).toEqual(clusterFaces(photos))
    expect(JSON.stringify(before.map((p) => [p.centroid, [...p.photos]]))).toBe(frozen)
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
