// A quick lower bound on the distances from one face descriptor to many
// centroids at once, for the grouping of faces into people: a centroid the
// bound puts at JOIN_DISTANCE or farther cannot be the person a face joins,
// so only the few others are measured exactly.
//
// The centroids are held as whole numbers of 1/2048 (clamped to ±2047) in the
// memory of a small WebAssembly function that takes eight numbers a step with
// SIMD. Rounding moves each number by at most half a step and clamping never
// moves two numbers apart, so over the first k numbers of two descriptors
//
//   ‖a − b‖ / s  ≥  ‖A − B‖ − √k      (s = 1/2048, A and B their whole numbers),
//
// and a centroid whose whole-number distance over them reaches
// JOIN_DISTANCE / s + √k + 1 is at JOIN_DISTANCE or farther. The bound leaves out nothing that could
// join: a face is put to exactly the person the plain comparison gives.

/** Numbers a step of the scan: eight 16-bit numbers, one SIMD vector. */
const LANES = 8
/** Steps taken before a sum is first looked at: 48 numbers put nearly every stranger past the join distance. */
const HEAD = 6
/** Descriptors shorter than this are compared plainly. */
export const BOUND_MIN_LENGTH = HEAD * LANES
const SCALE = 2048
const LIMIT = 2047

// ---- the scan, as WebAssembly -------------------------------------------
//
// scan(q, heads, tails, tailStride, rows, steps, limit, out) → count: for
// each of `rows` rows, the sum of squared differences of its 16-bit numbers
// to the query's at byte q, over `steps` steps of eight, given up as soon as
// it reaches `limit`; the numbers of the rows that stay under it are written
// from byte `out` (32 bits each), and their count answered. A row's first 6
// steps lie at `heads` (96 bytes a row, one after the other, so that the
// pass over them reads memory straight through), the rest at `tails`
// (`tailStride` bytes a row). The first 6 steps are taken at once with the
// query's held, then the sum is looked at after every step.

const leb = (n) => {
  const out = []
  for (;;) {
    const byte = n & 0x7f
    n >>= 7
    const done = (n === 0 && !(byte & 0x40)) || (n === -1 && byte & 0x40)
    out.push(done ? byte : byte | 0x80)
    if (done) return out
  }
}
const uleb = (n) => {
  const out = []
  do {
    const byte = n & 0x7f
    n >>>= 7
    out.push(n ? byte | 0x80 : byte)
  } while (n)
  return out
}
const vec = (items) => [...uleb(items.length), ...items.flat()]
const section = (id, body) => [id, ...uleb(body.length), ...body]
const name = (s) => vec([...s].map((c) => c.charCodeAt(0)))

// instructions
const get = (i) => [0x20, ...uleb(i)]
const set = (i) => [0x21, ...uleb(i)]
const tee = (i) => [0x22, ...uleb(i)]
const i32 = (n) => [0x41, ...leb(n)]
const add = [0x6a]
const mul = [0x6c]
const geU = [0x4f]
const geS = [0x4e]
const ltS = [0x48]
const store = [0x36, 2, 0] // i32.store, 4-byte aligned
const block = [0x02, 0x40]
const loop = [0x03, 0x40]
const if_ = [0x04, 0x40]
const end = [0x0b]
const br = (depth) => [0x0c, depth]
const brIf = (depth) => [0x0d, depth]
const simd = (op, ...rest) => [0xfd, ...uleb(op), ...rest]
const load = (offset = 0) => simd(0x00, 4, ...uleb(offset)) // v128.load, 16-byte aligned
const sub16 = simd(0x91) // i16x8.sub
const dot = simd(0xba) // i32x4.dot_i16x8_s
const add32 = simd(0xae) // i32x4.add
const lane = (i) => simd(0x1b, i) // i32x4.extract_lane
const shuffle = (order) => simd(0x0d, ...order.flatMap((l) => [0, 1, 2, 3].map((j) => l * 4 + j))) // of 32-bit lanes
const HEAD_BYTES = HEAD * 16
const I32 = 0x7f
const V128 = 0x7b

// Parameters, then locals, by number.
const [Q, HEADS, TAILS, TAIL_STRIDE, ROWS, STEPS, LIMIT_AT, OUT] = [0, 1, 2, 3, 4, 5, 6, 7]
const HELD = [8, 9, 10, 11, 12, 13] // v128: the query's first six steps
const [ACC, DIFF] = [14, 15] // v128
const [N, END, R, STEP, P, QP, ROW] = [16, 17, 18, 19, 20, 21, 22] // i32

/** The sum of the four 32-bit lanes of the v128 on the stack (DIFF is free then). */
const lanesSum = [
  // v + v[2,3,0,1], then + its lanes [1,0,3,2]: every lane holds the sum
  ...tee(DIFF), ...get(DIFF), ...get(DIFF), ...shuffle([2, 3, 0, 1]), ...add32,
  ...tee(DIFF), ...get(DIFF), ...get(DIFF), ...shuffle([1, 0, 3, 2]), ...add32, ...lane(0),
]

/** acc (+)= dot(d, d), d the query's step minus the row's, both on the stack. */
const step = (first) => [...sub16, ...tee(DIFF), ...get(DIFF), ...dot, ...(first ? [] : [...get(ACC), ...add32]), ...set(ACC)]

const body = [
  ...HELD.flatMap((h, k) => [...get(Q), ...load(16 * k), ...set(h)]),
  ...get(HEADS), ...set(ROW),
  ...get(HEADS), ...get(ROWS), ...i32(HEAD_BYTES), ...mul, ...add, ...set(END),
  ...block,
  ...loop,
  ...get(ROW), ...get(END), ...geU, ...brIf(1),
  ...HELD.flatMap((h, k) => [...get(h), ...get(ROW), ...load(16 * k), ...step(k === 0)]),
  ...get(ACC), ...lanesSum, ...get(LIMIT_AT), ...ltS,
  ...if_,
  // under the limit after six steps: on through the row's tail, a step at a time
  ...i32(HEAD), ...set(STEP),
  ...get(TAILS), ...get(R), ...get(TAIL_STRIDE), ...mul, ...add, ...set(P),
  ...get(Q), ...i32(HEAD_BYTES), ...add, ...set(QP),
  ...block,
  ...loop,
  ...get(STEP), ...get(STEPS), ...geS,
  ...if_,
  // every step taken, still under: a candidate
  ...get(OUT), ...get(N), ...i32(4), ...mul, ...add, ...get(R), ...store,
  ...get(N), ...i32(1), ...add, ...set(N),
  ...br(2),
  ...end,
  ...get(QP), ...load(), ...get(P), ...load(), ...step(false),
  ...get(ACC), ...lanesSum, ...get(LIMIT_AT), ...geS, ...brIf(1),
  ...get(STEP), ...i32(1), ...add, ...set(STEP),
  ...get(P), ...i32(16), ...add, ...set(P),
  ...get(QP), ...i32(16), ...add, ...set(QP),
  ...br(0),
  ...end,
  ...end,
  ...end,
  ...get(ROW), ...i32(HEAD_BYTES), ...add, ...set(ROW),
  ...get(R), ...i32(1), ...add, ...set(R),
  ...br(0),
  ...end,
  ...end,
  ...get(N),
  ...end,
]

const code = [...vec([[8, V128], [7, I32]].map(([n, t]) => [...uleb(n), t])), ...body]

const MODULE = Uint8Array.from([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  ...section(1, vec([[0x60, ...vec(Array(8).fill([I32])), ...vec([[I32]])]])), // (i32 × 8) → i32
  ...section(3, vec([[0]])),
  ...section(5, vec([[0x00, 1]])), // one memory, one page to begin with
  ...section(7, vec([[...name('scan'), 0x00, 0], [...name('memory'), 0x02, 0]])),
  ...section(10, vec([[...uleb(code.length), ...code]])),
])

let compiled // the module; null where WebAssembly or its SIMD is not to be had

/**
 * The scan's exports in a new instance, with a memory of its own; null where
 * WebAssembly or its SIMD is not to be had, or a page's content policy
 * refuses to run it (the module compiles then, but no instance is made).
 */
function scanInstance() {
  if (compiled === null) return null
  try {
    if (compiled === undefined) compiled = new WebAssembly.Module(MODULE)
    return new WebAssembly.Instance(compiled, {}).exports
  } catch {
    compiled = null
    return null
  }
}

// One instance serves every bound of the page (or of a worker): the engine
// collects the whole heap before it makes a memory once a few are alive, so a
// memory made for each grouping would hold the page for a full collection each
// time a large album is grouped. The rows are in the memory of the bound that
// used it last; the others keep a copy of theirs, put back when they are used.
let shared // {exports, owner: the leave() of the bound whose rows are in the memory}; null where the scan cannot run

function sharedScan() {
  if (shared === undefined) {
    const exports = scanInstance()
    shared = exports ? { exports, owner: null } : null
  }
  return shared
}

// ---- the bound over a growing set of rows ----------------------------------

const quantize = (v) => {
  const x = Math.round(v * SCALE)
  return x > LIMIT ? LIMIT : x < -LIMIT ? -LIMIT : x || 0 // NaN as 0: its distance never joins
}

const HEAD_NUMBERS = HEAD * LANES

/**
 * Rows of centroids held for the bound of distances under `radius`; null
 * where the scan cannot run. set(row, values, length)
 * sets a row (its numbers past `length` as 0); candidates(query, rows)
 * answers how many of the first `rows` rows may lie closer than `radius` to
 * the query, and puts their numbers, in order, at the start of `found` (an
 * Int32Array over the bound's memory, valid until the next call of either, of any bound). A
 * query has BOUND_MIN_LENGTH numbers or more; only its first numbers are
 * bound, so a row may hold more or fewer (as 0).
 */
export function createBound(radius) {
  const scan = sharedScan()
  if (!scan) return null
  const { exports } = scan
  const memory = exports.memory
  // The memory: the query's numbers, the rows' heads, their tails, then the
  // rows found; every part 16-byte aligned.
  let width = HEAD_NUMBERS // numbers a row, a multiple of 8
  let capacity = 0
  let headsAt = 0
  let tailsAt = 0
  let outAt = 0
  let numbers = new Int16Array(0)
  let saved = null // the rows' numbers while another bound has the memory
  const bound = { set, candidates, found: new Int32Array(0) }

  /** The rows' numbers copied out of the memory, for the next bound to use it. */
  function leave() {
    saved = new Int16Array(memory.buffer).slice(headsAt / 2, outAt / 2)
  }
  /** The memory made this bound's: the last bound's rows copied out, this one's put back. */
  function own() {
    if (scan.owner === leave) return
    scan.owner?.()
    scan.owner = leave
    // The memory only grows: it still has the room this bound's rows took.
    numbers = new Int16Array(memory.buffer)
    if (saved) numbers.set(saved, headsAt / 2)
    saved = null
    bound.found = new Int32Array(memory.buffer, outAt, capacity)
  }

  /**
   * Room for `rows` rows of `length` numbers; the rows set so far are kept
   * (the heads stay where they are unless the query's room grows, the tails
   * move up). Rows not set yet hold anything.
   */
  function reserve(rows, length) {
    const w = Math.ceil(length / LANES) * LANES
    if (w <= width && rows <= capacity) return
    const nextWidth = Math.max(width, w)
    const nextCapacity = rows <= capacity ? capacity : Math.max(rows, 64, capacity * 2)
    const tail = width - HEAD_NUMBERS
    const nextTail = nextWidth - HEAD_NUMBERS
    const nextHeads = nextWidth * 2
    const nextTails = nextHeads + nextCapacity * HEAD_NUMBERS * 2
    const nextOut = nextTails + nextCapacity * nextTail * 2
    const bytes = nextOut + nextCapacity * 4
    if (bytes > memory.buffer.byteLength) memory.grow(Math.ceil((bytes - memory.buffer.byteLength) / 65536))
    const n = new Int16Array(memory.buffer)
    if (nextTail === tail) {
      n.copyWithin(nextTails / 2, tailsAt / 2, tailsAt / 2 + capacity * tail)
    } else {
      const tails = n.slice(tailsAt / 2, tailsAt / 2 + capacity * tail)
      n.fill(0, nextTails / 2, nextTails / 2 + capacity * nextTail)
      for (let r = 0; r < capacity; r++) n.set(tails.subarray(r * tail, (r + 1) * tail), nextTails / 2 + r * nextTail)
    }
    n.copyWithin(nextHeads / 2, headsAt / 2, headsAt / 2 + capacity * HEAD_NUMBERS)
    numbers = n
    width = nextWidth
    capacity = nextCapacity
    headsAt = nextHeads
    tailsAt = nextTails
    outAt = nextOut
    bound.found = new Int32Array(memory.buffer, outAt, capacity)
  }

  function set(row, values, length) {
    own()
    reserve(row + 1, length)
    const n = numbers
    const h = headsAt / 2 + row * HEAD_NUMBERS
    const t = tailsAt / 2 + row * (width - HEAD_NUMBERS) - HEAD_NUMBERS
    for (let i = 0; i < HEAD_NUMBERS; i++) n[h + i] = i < length ? quantize(values[i]) : 0
    for (let i = HEAD_NUMBERS; i < width; i++) n[t + i] = i < length ? quantize(values[i]) : 0
  }

  function candidates(query, rows) {
    own()
    reserve(rows, query.length)
    const steps = Math.floor(query.length / LANES)
    const n = numbers
    for (let i = 0; i < width; i++) n[i] = i < steps * LANES ? quantize(query[i] - 0) : 0
    const limit = Math.ceil((radius * SCALE + Math.sqrt(steps * LANES) + 1) ** 2)
    return exports.scan(0, headsAt, tailsAt, (width - HEAD_NUMBERS) * 2, rows, steps, limit, outAt)
  }

  return bound
}
