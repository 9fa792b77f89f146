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
// BLOCK_FACES, each block compared in all the shards at once (the next one
// while the last is put). Without shards it groups each pack itself as it
// comes. A shard that fails fails the grouping, and the worker goes on
// without shards.
//
// A shard takes, for a grouping id, {id, shard: [index, count]} (a new
// grouping), {id, pack}, and {id, from, rows, compare: [from, to]}: the faces
// from `from` on put to the people of `rows` (the blocks put since the last
// block asked; none at first), then the block compared; it answers {id,
// start, rows, sums} (or {id, err}) with its buffers handed over.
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

/** The rows of consecutive blocks as one. */
function joined(parts) {
  if (parts.length === 1) return parts[0]
  const out = new Int32Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of parts) {
    out.set(p, at)
    at += p.length
  }
  return out
}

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

  /**
   * A grouping shared out over the shards, two blocks at a time: the shards
   * compare the next block while this worker puts the faces of the one
   * before, so they compare it with the people as they stood before that one.
   */
  function blocked(id) {
    const grouping = createBlockedGrouping()
    const asked = [] // the blocks in the shards, in order: {from, to, answers, left}
    let queued = 0 // faces asked of the shards
    let unsent = null // the people of the blocks put since the last block asked: {from, rows: [Int32Array, ...]}
    let ended = false
    const count = shards.length
    shards.forEach((shard, i) => shard.postMessage({ id, shard: [i, count] }))

    function next() {
      while (asked.length < 2 && queued < grouping.size) {
        const from = queued
        const to = Math.min(grouping.size, from + blockFaces)
        asked.push({ from, to, answers: [], left: count })
        const rows = unsent && joined(unsent.rows)
        for (const shard of shards) shard.postMessage({ id, from: unsent?.from, rows, compare: [from, to] })
        unsent = null
        queued = to
      }
      if (ended && !asked.length && queued === grouping.size) {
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
        // a shard answers its blocks in order
        const block = asked.find((b) => !b.answers[i])
        block.answers[i] = answer
        block.left--
        while (asked.length && !asked[0].left) {
          const { from, to, answers } = asked.shift()
          const rows = grouping.place(from, to, answers)
          if (unsent) unsent.rows.push(rows)
          else unsent = { from, rows: [rows] }
        }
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
