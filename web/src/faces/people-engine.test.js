import { describe, it, expect } from 'vitest'
import { createPeopleEngine } from './people-engine.js'
import { groupingWorker, shardWorker } from './people-jobs.js'
import { packFaces, createPackedGrouping } from '@/logic/faces/people.js'

// Stand-ins for the workers, running the workers' own handlers
// (people-jobs.js), each message (a copy) taken on a later turn: the grouping's
// worker, in blocks of 3 faces, and the shard workers it starts. They record
// what they were handed, and can die; `started` gathers them, by kind.
function fakeWorker(handler) {
  const w = {
    transfers: [],
    terminated: false,
    postMessage(data, transfer = []) {
      w.transfers.push(transfer)
      data = structuredClone(data)
      setTimeout(() => w.terminated || w.handle({ data }), 0)
    },
    said: [],
    die: () => w.onerror?.({ message: 'Script error.', preventDefault() {} }),
    terminate: () => (w.terminated = true),
  }
  w.handle = handler((data) => w.terminated || (w.said.push(data), w.onmessage?.({ data: structuredClone(data) })))
  return w
}
function fakes(startShard = () => fakeWorker(shardWorker)) {
  const started = { workers: [], shards: [] }
  started.startWorker = () => {
    const w = fakeWorker((post) =>
      groupingWorker(post, () => {
        const shard = startShard()
        started.shards.push(shard)
        return shard
      }, 3),
    )
    started.workers.push(w)
    return w
  }
  return started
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

/** An engine of fake workers told to start `shards` shards, and the workers started, by kind. */
function engineOf(shards, startShard, startWorker) {
  const started = fakes(startShard)
  const engine = createPeopleEngine({ shards, startWorker: startWorker ? () => started.workers[started.workers.push(startWorker(started)) - 1] : started.startWorker })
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
    expect(workers[0].transfers).toEqual([...(count ? [[]] : []), [given[0].values.buffer], [given[1].values.buffer], []])
    expect(workers[0].said.map((m) => m.shards)).toEqual([count])
    expect(await group(engine)).toEqual(want())
    expect(await group(engine)).toEqual(want())
    expect(workers).toHaveLength(1)
    expect(shards).toHaveLength(count)
    engine.dispose()
  })

  it('warm() starts the worker and its shards once, ahead of the grouping that then uses them', async () => {
    const { engine, workers, shards } = engineOf(2)
    engine.warm()
    engine.warm()
    expect(workers).toHaveLength(1)
    await new Promise((r) => setTimeout(r, 5))
    expect(shards).toHaveLength(2)
    expect(await group(engine)).toEqual(want())
    expect(workers).toHaveLength(1)
    expect(shards).toHaveLength(2)
    engine.dispose()
  })

  it('a warm() whose worker cannot start is not tried again, and leaves the grouping to start one', async () => {
    let n = 0
    const started = engineOf(1, undefined, (fake) => {
      if (++n === 1) throw new Error('no workers yet')
      return fake.startWorker()
    })
    started.engine.warm()
    started.engine.warm()
    expect(n).toBe(1)
    expect(await group(started.engine)).toEqual(want())
    expect(n).toBe(2)
    started.engine.dispose()
  })

  it('does without a shard that cannot start, and those after it', async () => {
    let n = 0
    const { engine, workers, shards } = engineOf(3, () => {
      if (++n === 2) throw new Error('no more workers')
      return fakeWorker(shardWorker)
    })
    expect(await group(engine)).toEqual(want())
    expect(shards).toHaveLength(1)
    expect(workers[0].said.map((m) => m.shards)).toEqual([1])
    engine.dispose()
  })

  it('fails the grouping where a shard dies, and goes on without shards to the same people', async () => {
    const { engine, workers, shards } = engineOf(2)
    const job = engine.start()
    job.add(packs()[0])
    await new Promise((r) => setTimeout(r, 5))
    shards[1].die()
    job.end()
    await expect(job.answer).rejects.toThrow()
    expect(shards.map((s) => s.terminated)).toEqual([true, true])
    expect(await group(engine)).toEqual(want())
    expect(workers).toHaveLength(1)
    expect(workers[0].said.at(-1).shards).toBe(0)
    engine.dispose()
  })

  it.each([
    ['cannot start', () => { throw new Error('no workers here') }, () => {}],
    ['dies', (started) => started.startWorker(), ({ workers }) => workers[0].die()],
  ])('fails the grouping where the worker %s, and the next one starts a new worker', async (_, start, then) => {
    let first = true
    const started = engineOf(2, undefined, (fake) => {
      const firstOne = first
      first = false
      return firstOne ? start(fake) : fake.startWorker()
    })
    const job = started.engine.start()
    then(started)
    await expect(job.answer).rejects.toThrow()
    expect(await group(started.engine)).toEqual(want())
    expect(started.workers.at(-1).said.at(-1).shards).toBe(2)
    started.engine.dispose()
  })

  it('ends the worker of a grouping that another replaces or that is cancelled, failing it', async () => {
    const { engine, workers } = engineOf(1)
    const older = engine.start()
    older.add(packs()[0])
    const newer = group(engine)
    older.end()
    await expect(older.answer).rejects.toThrow()
    expect(await newer).toEqual(want())
    expect(workers.map((w) => w.terminated)).toEqual([true, false])
    const cancelled = engine.start()
    cancelled.cancel()
    await expect(cancelled.answer).rejects.toThrow()
    expect(workers.map((w) => w.terminated)).toEqual([true, true])
  })
})
