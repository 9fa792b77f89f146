// What the grouping's workers do with their messages, apart from the worker
// globals (people-worker.js and people-shard.js bind them), so that tests run
// them without workers.
//
// The grouping's worker takes a grouping's packs from the page, {id, pack}
// (packFaces), then {id, end: true}, and answers {id, ok, shards} (the
// grouped() answer, its buffers handed over, and how many shards shared it
// out) or {id, err: message}; a message of another id starts another
// grouping. Told {shards: n} first, it starts n shard workers of its own (as
// many as start) and shares each grouping out over them (blocked.js): every
// pack goes to every shard as it comes, and the faces are put in blocks of
// BLOCK_FACES, each block compared in all the shards at once. Without shards
// it groups each pack itself as it comes. A shard that fails fails the
// grouping, and the worker goes on without shards.
//
// A shard takes, for a grouping id, {id, shard: [index, count]} (a new
// grouping), {id, pack}, and {id, from, rows, compare: [from, to]}: the faces
// of the previous block put to the people of `rows` (none for the first
// block), then the block compared; it answers {id, start, rows, sums} (or
// {id, err}) with its buffers handed over.
//
// The shards are workers started by the grouping's worker, not workers of the
// page joined by message channels: this WebKit carries a channel's messages
// between two workers through the page's thread, so they wait while the page
// renders.

import { createPackedGrouping, groupedBuffers } from '@/logic/faces/people.js'
import { createShard, createBlockedGrouping } from '@/logic/faces/blocked.js'

/** Faces compared in the shards at once: a message's cost against the faces put again in the block. */
export const BLOCK_FACES = 512

const message = (err) => String(err?.message ?? err)

/**
 * The grouping's worker: answers the handler of its messages; `post(data,
 * transfer)` answers the page, startShard() starts a shard worker (a
 * Worker-like object); blocks of `blockFaces` faces.
 */
export function groupingWorker(post, startShard, blockFaces = BLOCK_FACES) {
  let shards = []
  let job = null // {id, add, end, answered}

  function fail(id, err) {
    if (job?.id === id) job = null
    post({ id, err: message(err) })
  }

  const end = (shard) => {
    try {
      shard.terminate()
    } catch {
      // gone already
    }
  }

  function startShards(count) {
    for (let i = 0; i < count; i++) {
      let shard
      try {
        shard = startShard()
      } catch {
        break
      }
      shard.onmessage = ({ data }) => fromShard(i, data)
      shard.onerror = (e) => {
        e?.preventDefault?.()
        if (!shards.includes(shard)) return
        shards.forEach(end)
        shards = []
        if (job) fail(job.id, e?.message || 'uma parte do agrupamento parou')
      }
      shards.push(shard)
    }
  }

  /** A grouping of its own: each pack grouped as it comes. */
  function alone(id) {
    const grouping = createPackedGrouping()
    return {
      id,
      add: (pack) => grouping.add(pack),
      end() {
        job = null
        const grouped = grouping.grouped()
        post({ id, ok: grouped, shards: 0 }, groupedBuffers(grouped))
      },
    }
  }

  /** A grouping shared out over the shards, a block at a time. */
  function blocked(id) {
    const grouping = createBlockedGrouping()
    let placed = 0 // faces put
    let asked = null // the block in the shards: {from, to, answers, left}
    let last = null // the block put last, for the shards: {from, rows}
    let ended = false
    const count = shards.length
    shards.forEach((shard, i) => shard.postMessage({ id, shard: [i, count] }))

    function next() {
      if (asked) return
      if (placed < grouping.size) {
        const from = placed
        const to = Math.min(grouping.size, from + blockFaces)
        asked = { from, to, answers: [], left: count }
        for (const shard of shards) shard.postMessage({ id, from: last?.from, rows: last?.rows, compare: [from, to] })
        last = null
      } else if (ended) {
        job = null
        const grouped = grouping.grouped()
        post({ id, ok: grouped, shards: count }, groupedBuffers(grouped))
      }
    }

    return {
      id,
      add(pack) {
        grouping.add(pack)
        for (const shard of shards) shard.postMessage({ id, pack })
        next()
      },
      end() {
        ended = true
        next()
      },
      answered(i, answer) {
        asked.answers[i] = answer
        if (--asked.left) return
        const { from, to, answers } = asked
        asked = null
        last = { from, rows: grouping.place(from, to, answers) }
        placed = to
        next()
      },
    }
  }

  function fromShard(i, data) {
    if (!job || data?.id !== job.id) return // of a grouping ended or replaced
    try {
      if (data.err) throw new Error(data.err)
      job.answered(i, data)
    } catch (err) {
      fail(data.id, err)
    }
  }

  return ({ data }) => {
    if (data?.shards) {
      startShards(data.shards)
      return
    }
    const { id, pack, end } = data ?? {}
    try {
      if (job?.id !== id) job = shards.length ? blocked(id) : alone(id)
      if (pack) job.add(pack)
      if (end) job.end()
    } catch (err) {
      fail(id, err)
    }
  }
}

/** A shard worker: answers the handler of its messages; `post(data, transfer)` answers the grouping's worker. */
export function shardWorker(post) {
  let job = null // {id, shard}
  return ({ data }) => {
    const { id, shard, pack, from, rows, compare } = data ?? {}
    try {
      if (shard) job = { id, shard: createShard(shard[0], shard[1]) }
      if (job?.id !== id) return // of a grouping replaced
      if (pack) job.shard.add(pack)
      if (rows) job.shard.apply(from, rows)
      if (compare) {
        const answer = job.shard.compare(compare[0], compare[1])
        post({ id, ...answer }, [answer.start.buffer, answer.rows.buffer, answer.sums.buffer])
      }
    } catch (err) {
      job = null
      post({ id, err: message(err) })
    }
  }
}
