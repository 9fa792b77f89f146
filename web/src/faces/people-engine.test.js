import { describe, it, expect } from 'vitest'
import { createPeopleEngine } from './people-engine.js'
import { packFaces, groupPacked } from '@/logic/faces/people.js'

// A stand-in for the grouping's worker: answers groupPacked on the next
// turn, records what it was handed, and can die.
function fakeWorker() {
  const w = {
    transfers: [],
    terminated: false,
    postMessage({ id, packed }, transfer = []) {
      w.transfers.push(transfer)
      setTimeout(() => {
        if (w.terminated) return
        w.onmessage?.({ data: { id, ok: groupPacked(packed) } })
      }, 0)
    },
    die: () => w.onerror?.({ message: 'Script error.', preventDefault() {} }),
    terminate: () => (w.terminated = true),
  }
  return w
}

const face = (v) => ({ w: 0.1, descriptor: Array.from({ length: 64 }, (_, i) => (i ? 0 : v)) })
const photos = ['a', 'b', 'c'].map((id, i) => ({ id, faces: [face(i === 2 ? 1 : 0.1 * i)] }))
const packed = () => packFaces(photos, photos.map((p) => p.faces))

describe('the grouping engine', () => {
  it("answers the worker's grouping, the descriptors handed over, one worker for the next", async () => {
    const workers = []
    const engine = createPeopleEngine({ startWorker: () => workers[workers.push(fakeWorker()) - 1] })
    const p = packed()
    const values = p.values.buffer
    expect(await engine.group(p)).toEqual(groupPacked(packed()))
    expect(workers[0].transfers).toEqual([[values]])
    await engine.group(packed())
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
    const grouping = engine.group(packed())
    then(started[0])
    await expect(grouping).rejects.toThrow()
    expect(await engine.group(packed())).toEqual(groupPacked(packed()))
  })

  it('ends the worker of a grouping that another replaces, failing the older one', async () => {
    const workers = []
    const engine = createPeopleEngine({ startWorker: () => workers[workers.push(fakeWorker()) - 1] })
    const older = engine.group(packed())
    const newer = engine.group(packed())
    await expect(older).rejects.toThrow()
    expect(await newer).toEqual(groupPacked(packed()))
    expect(workers.map((w) => w.terminated)).toEqual([true, false])
  })
})
