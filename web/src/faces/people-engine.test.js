import { describe, it, expect } from 'vitest'
import { createPeopleEngine } from './people-engine.js'
import { groupingWorker, shardWorker } from './people-jobs.js'
import { packFaces, createPackedGrouping } from '@/logic/faces/people.js'

// Stand-ins for the workers, running the workers' own handlers
// (people-jobs.js): the grouping's worker takes each message on a later
// turn, in blocks of 3 faces; the shards talk to it over real message ports.
// They record what they were handed, and can die.
function fakeWorker(handler) {
  const w = {
    transfers: [],
    terminated: false,
    postMessage(data, transfer = []) {
      w.transfers.push(transfer)
      setTimeout(() => w.terminated || w.handle({ data }), 0)
    },
    die: () => w.onerror?.({ message: 'Script error.', preventDefault() {} }),
    terminate: () => (w.terminated = true),
  }
  w.handle = handler(w)
  return w
}
const groupingFake = () => fakeWorker((w) => groupingWorker((data) => w.terminated || w.onmessage?.({ data }), 3))
function shardFake() {
  let port
  const w = fakeWorker(() => ({ data }) => {
    port = data.port
    port.onmessage = shardWorker(port)
  })
  const terminate = w.terminate
  w.terminate = () => {
    terminate()
    port?.close()
  }
  return w
}

// Faces of a few people, 64 numbers each, and strangers: joins and moves
// across the blocks.
let x = 5
const rnd = () => ((x = (x * 16807) % 2147483647) / 2147483647)
const who = Array.from({ length: 4 }, () => Array.from({ length: 64 }, () => rnd() - 0.5))
const face = (base, noise) => ({ w: 0.05 + rnd() * 0.1, descriptor: base.map((v) => Math.round((v + (rnd() - 0.5) * noise) * 1e4) / 1e4) })
const photos = Array.from({ length: 12 }, (_, i) => ({
  id: 'ph' + i,
  faces: Array.from({ length: i % 3 }, () => (rnd() < 0.7 ? face(who[Math.floor(rnd() * 4)], 0.1) : face(who[0], 4))),
}))
const faces = photos.map((p) => p.faces)
const packs = () => [packFaces(photos, faces, 0, 5), packFaces(photos, faces, 5, 12)]
function want() {
  const g = createPackedGrouping()
  for (const p of packs()) g.add(p)
  return g.grouped()
}

/** Starts a grouping, hands it the packs and ends it; answers its answer. */
function group(engine) {
  const job = engine.start()
  for (const p of packs()) job.add(p)
  job.end()
  return job.answer
}

/** An engine of fake workers, `shards` shard workers wanted, and the workers started, by kind. */
function engineOf(shards, startShard = shardFake, startWorker = groupingFake) {
  const started = { workers: [], shards: [] }
  const engine = createPeopleEngine({
    shards,
    startWorker: () => started.workers[started.workers.push(startWorker()) - 1],
    startShard: () => started.shards[started.shards.push(startShard()) - 1],
  })
  return { engine, ...started }
}

describe('the grouping engine', () => {
  it('has people to group in the fixture, in more than one block', () => {
    const grouped = want()
    expect(grouped.length.length).toBeGreaterThan(2)
    expect(grouped.n.some((n) => n > 1)).toBe(true)
    expect(grouped.sample.length).toBeLessThan(packs().reduce((n, p) => n + p.photo.length, 0))
  })

  it.each([0, 1, 3])("answers the worker's grouping of the packs over %i shards, descriptors handed over, the same workers for the next", async (count) => {
    const { engine, workers, shards } = engineOf(count)
    const job = engine.start()
    const given = packs()
    for (const p of given) job.add(p)
    job.end()
    expect(await job.answer).toEqual(want())
    expect(shards).toHaveLength(count)
    const handed = workers[0].transfers.filter((t) => t.length && !(t[0] instanceof ArrayBuffer))
    expect(handed.map((t) => t.length)).toEqual(count ? [count] : [])
    expect(workers[0].transfers.filter((t) => t[0] instanceof ArrayBuffer)).toEqual([[given[0].values.buffer], [given[1].values.buffer]])
    expect(await group(engine)).toEqual(want())
    expect(await group(engine)).toEqual(want())
    expect(workers).toHaveLength(1)
    expect(shards).toHaveLength(count)
    engine.dispose()
  })

  it('does without a shard that cannot start, and those after it', async () => {
    let n = 0
    const { engine, shards } = engineOf(3, () => {
      if (++n === 2) throw new Error('no more workers')
      return shardFake()
    })
    expect(await group(engine)).toEqual(want())
    expect(shards).toHaveLength(1)
    engine.dispose()
  })

  it.each([
    ['cannot start', () => { throw new Error('no workers here') }, () => {}],
    ['dies', groupingFake, ({ workers }) => workers[0].die()],
    ['has a shard that dies', groupingFake, ({ shards }) => shards[1].die()],
  ])('fails the grouping where the worker %s, and the next one starts new workers', async (_, start, then) => {
    let first = true
    const started = engineOf(2, shardFake, () => {
      const firstOne = first
      first = false
      return firstOne ? start() : groupingFake()
    })
    const job = started.engine.start()
    then(started)
    await expect(job.answer).rejects.toThrow()
    expect(started.shards.every((s) => s.terminated)).toBe(true)
    expect(await group(started.engine)).toEqual(want())
    started.engine.dispose()
  })

  it('ends the workers of a grouping that another replaces or that is cancelled, failing it', async () => {
    const { engine, workers, shards } = engineOf(1)
    const older = engine.start()
    older.add(packs()[0])
    const newer = group(engine)
    older.end()
    await expect(older.answer).rejects.toThrow()
    expect(await newer).toEqual(want())
    expect(workers.map((w) => w.terminated)).toEqual([true, false])
    expect(shards.map((w) => w.terminated)).toEqual([true, false])
    const cancelled = engine.start()
    cancelled.cancel()
    await expect(cancelled.answer).rejects.toThrow()
    expect([...workers, ...shards].map((w) => w.terminated)).toEqual([true, true, true, true])
  })
})
