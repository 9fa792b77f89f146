import { describe, it, expect } from 'vitest'
import { createPeopleEngine } from './people-engine.js'
import { packFaces, createPackedGrouping } from '@/logic/faces/people.js'

// A stand-in for the grouping's worker: groups the packs it is handed (as
// people-worker.js does) and answers on the next turn after the end; records
// what it was handed, and can die.
function fakeWorker() {
  let grouping = null
  const w = {
    transfers: [],
    terminated: false,
    postMessage({ id, pack, end }, transfer = []) {
      w.transfers.push(transfer)
      grouping ??= createPackedGrouping()
      if (pack) grouping.add(pack)
      if (!end) return
      const ok = grouping.grouped()
      grouping = null
      setTimeout(() => w.terminated || w.onmessage?.({ data: { id, ok } }), 0)
    },
    die: () => w.onerror?.({ message: 'Script error.', preventDefault() {} }),
    terminate: () => (w.terminated = true),
  }
  return w
}

const face = (v) => ({ w: 0.1, descriptor: Array.from({ length: 64 }, (_, i) => (i ? 0 : v)) })
const photos = ['a', 'b', 'c'].map((id, i) => ({ id, faces: [face(i === 2 ? 1 : 0.1 * i)] }))
const faces = photos.map((p) => p.faces)
const packs = () => [packFaces(photos, faces, 0, 2), packFaces(photos, faces, 2, 3)]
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

describe('the grouping engine', () => {
  it("answers the worker's grouping of the packs, their descriptors handed over, one worker for the next", async () => {
    const workers = []
    const engine = createPeopleEngine({ startWorker: () => workers[workers.push(fakeWorker()) - 1] })
    const job = engine.start()
    const given = packs()
    for (const p of given) job.add(p)
    job.end()
    expect(await job.answer).toEqual(want())
    expect(workers[0].transfers).toEqual([[given[0].values.buffer], [given[1].values.buffer], []])
    expect(await group(engine)).toEqual(want())
    expect(workers).toHaveLength(1)
  })

  it.each([
    ['cannot start', () => { throw new Error('no workers here') }, () => {}],
    ['dies', () => fakeWorker(), (w) => w.die()],
  ])('fails the grouping where the worker %s, and the next one starts a new worker', async (_, start, then) => {
    const started = []
    let first = true
    const engine = createPeopleEngine({
      startWorker: () => {
        const firstOne = first
        first = false
        const w = firstOne ? start() : fakeWorker()
        started.push(w)
        return w
      },
    })
    const job = engine.start()
    then(started[0])
    await expect(job.answer).rejects.toThrow()
    expect(await group(engine)).toEqual(want())
  })

  it('ends the worker of a grouping that another replaces or that is cancelled, failing it', async () => {
    const workers = []
    const engine = createPeopleEngine({ startWorker: () => workers[workers.push(fakeWorker()) - 1] })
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
