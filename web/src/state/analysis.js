// The analysis of the open album: the native phase (`analyze_album` and its
// events), then the face phase in the face worker; the key faces and the
// people they give; the retouch masks made from the faces.
//
// The face engine and the mask builder are made on first use (or given as
// deps.faceEngine and deps.maskBuilder); the store keeps only their results.

import { computed, shallowRef, toRaw, watch } from 'vue'
import { errorText } from '@/native/bridge.js'
import { onAnalysis } from '@/native/events.js'
import { createGrouping, packFaces, resumeGrouping, toggleKeyFace as toggled, keyFacesFrom, isSamePerson } from '@/logic/faces/people.js'
import { isModelFailure } from '@/logic/faces/models.js'
import { hasLandmarks, MIN_MASK_FACE } from '@/logic/masks/geometry.js'
import { createFaceEngine } from '@/faces/engine.js'
import { createPeopleEngine } from '@/faces/people-engine.js'
import { createMaskBuilder } from '@/masks/builder.js'
import { shallowPhoto, prepareAlbum, replaced } from './records.js'

export const KEY_FACES_PREFIX = 'quorvel:key:'
export const MERGE_DELAY = 300
/** Photos whose faces go to the native side in one `update_photos` call. */
export const FACE_BATCH = 12
export const MODELS_MISSING = 'Modelos de rosto indisponíveis; seguindo sem eles.'
/** Longest time a grouping of the people holds the page at once; it goes on at the next turn. */
export const GROUPING_SLICE_MS = 8
/** Photos whose faces go to the grouping's worker in one pack. */
export const GROUPING_PACK = 256
/** An album of at least this many photos in the list starts the grouping's worker ahead of its entry. */
export const WARM_PEOPLE_PHOTOS = 1000
/** Photos a slice always takes before it looks at the clock: a small album is grouped at once. */
const GROUPING_SLICE_MIN = 8

export function initialState() {
  return {
    analysis: { running: false, phase: '', done: 0, total: 0 },
    keyFaces: [],
  }
}

export function install(store, ctx) {
  const { api, bridge, storage } = ctx
  const { state } = store
  const now = ctx.now ?? (() => performance.now())

  let engine = ctx.faceEngine ?? null
  const faces = () =>
    (engine ??= createFaceEngine({ readCached: store.readCached, loadBitmap: store.loadBitmap, document: ctx.document }))
  let builder = ctx.maskBuilder ?? null
  const masks = () => (builder ??= createMaskBuilder({ document: ctx.document }))

  // The grouping's worker, where the page can start one (given as deps.peopleEngine in tests).
  let grouper = ctx.peopleEngine
  const peopleEngine = () => (grouper ??= typeof Worker === 'function' ? createPeopleEngine() : null)

  const people = peopleOf(store, state, peopleEngine)

  // A big album's people are grouped in the worker, whose start (its modules
  // and shard workers) would otherwise add to the first entry's wait: it is
  // started while the album list is shown, once one of its albums is big.
  watch(
    () => state.albums,
    (albums) => {
      if (albums?.some((a) => (a?.photoCount ?? 0) >= WARM_PEOPLE_PHOTOS)) peopleEngine()?.warm?.()
    },
  )

  // ---- faces -------------------------------------------------------------

  /** Loads the face models once; a failure is the caller's, and the next call tries again. */
  const loadModels = () => faces().loadModels()

  /** The faces of a photo's preview as face records. */
  const detectFaces = (photo, precise = true) => faces().detectFaces(photo, precise)

  /** The colour histogram of a cached image. */
  const histogram = (path) => faces().histogram(path)

  /** What the face worker's runtime holds: {backend, tensors, bytes}. */
  const faceMemory = () => faces().memory()

  // ---- key faces ---------------------------------------------------------

  /** The key faces stored for an album; anything but a list of number lists reads as none. */
  function readKeyFaces(albumId) {
    return keyFacesFrom(storage.json(KEY_FACES_PREFIX + albumId, []))
  }

  /** Makes a person a key person of the open album, or no longer one; stored at once. */
  function toggleKeyFace(person) {
    if (!state.album || !person?.centroid) return
    state.keyFaces = toggled(toRaw(state.keyFaces), toRaw(person).centroid)
    storage.set(KEY_FACES_PREFIX + state.album.id, JSON.stringify(state.keyFaces))
  }

  // ---- the analysis run --------------------------------------------------

  /**
   * Takes an album that `analyze_album` answered for the open album: analysis
   * results come from the answer, while the marks, edits, edited thumbnails,
   * masks and selection preferences stay those of the page, which may have
   * changed them while the analysis ran.
   */
  function takeAnalysedAlbum(answered) {
    const local = state.album
    const mine = new Map(local.photos.map((p) => [p.id, p]))
    const next = prepareAlbum(answered)
    next.photos = next.photos.map((p) => {
      const l = mine.get(p.id)
      if (!l) return p
      p.user = l.user
      p.edit = l.edit
      p.editedThumb = l.editedThumb
      p.mask = l.mask
      return p
    })
    next.cull = local.cull
    state.album = next
  }

  /**
   * The face phase of run `run`: faces for every photo that has a preview and
   * none yet, in album order, stored 12 photos a call. Stops at the next photo
   * once the run is no longer the latest, dropping what it has not sent.
   */
  async function analyzeFaces(run) {
    if (!state.faceAnalysis || !state.album) return
    const albumId = state.album.id
    const ids = store.photos.filter((p) => p.preview && p.faces == null).map((p) => p.id)
    if (!ids.length) return
    Object.assign(state.analysis, { running: true, phase: 'faces', done: 0, total: ids.length })
    const start = now()
    let queued = []

    const send = async () => {
      const batch = queued
      queued = []
      try {
        await api.updatePhotos(albumId, batch)
      } catch (err) {
        store.toast(errorText(err), 'error')
      }
    }

    for (const id of ids) {
      if (!store.isLatest(run)) return
      const photo = store.photoById.get(id)
      let found
      try {
        if (!photo) throw new Error('foto fora do álbum')
        found = await detectFaces(photo, state.precise)
      } catch (err) {
        if (isModelFailure(err)) {
          if (store.isLatest(run)) store.toast(MODELS_MISSING, 'warn')
          return
        }
        found = []
      }
      if (!store.isLatest(run)) return
      const current = store.photoById.get(id)
      if (current) current.faces = found
      queued.push({ id, faces: found })
      state.analysis.done += 1
      if (queued.length >= FACE_BATCH) await send()
    }
    if (queued.length) await send()
    if (!store.isLatest(run)) return
    const ms = Math.round(now() - start)
    api.addAnalysisTime(albumId, ms).catch(() => {})
    if (state.album) state.album.analysisMs = Math.round((state.album.analysisMs ?? 0) + ms)
  }

  /** The analysis run of the open album: the native analysis, then the face phase. */
  async function runAnalysis(force = false) {
    if (!state.album) return
    const run = store.nextVisit()
    const albumId = state.album.id
    const need = store.photos.filter((p) => force || !p.metrics || !p.thumb).length
    if (need > 0) {
      Object.assign(state.analysis, { running: true, phase: 'images', done: 0, total: need })
      let answered
      try {
        answered = await api.analyzeAlbum(albumId, force)
      } catch (err) {
        if (store.isLatest(run)) state.analysis.running = false
        store.toast('Falha na análise: ' + errorText(err), 'error', 6000)
        return
      }
      if (!store.isLatest(run)) return
      if (answered && answered.id === albumId && state.album?.id === albumId) takeAnalysedAlbum(answered)
    }
    try {
      await analyzeFaces(run)
    } catch (err) {
      if (store.isLatest(run)) store.toast(errorText(err), 'error')
    }
    if (!store.isLatest(run)) return
    state.analysis.running = false
    await store.refreshAlbums()
  }

  // ---- retouch masks -----------------------------------------------------

  const jobs = new Map() // photo id -> the running job that makes its mask
  const openPhoto = (albumId, id) => (state.album?.id === albumId ? store.photoById.get(id) : undefined)

  async function maskJob(albumId, id) {
    let photo = openPhoto(albumId, id)
    if (!photo || !photo.preview || photo.mask) return
    const faces = photo.faces
    const stale = faces == null || (faces.some((f) => f.w >= MIN_MASK_FACE) && !hasLandmarks(photo))
    if (stale) {
      let found
      try {
        found = await detectFaces(photo, state.precise)
      } catch {
        return // no faces, no mask; a later request tries again
      }
      // Faces of a photo of another album must never reach this one's patches.
      photo = openPhoto(albumId, id)
      if (!photo) return
      photo.faces = found
      store.markDirty(id, { faces: found })
      store.scheduleSave()
    }
    try {
      const png = await masks().buildMask(photo)
      if (!png || !openPhoto(albumId, id)) return
      await store.flushSaves()
      if (!openPhoto(albumId, id)) return
      const answer = await api.saveMask(albumId, id, png)
      const p = openPhoto(albumId, id)
      if (answer?.mask && p) {
        p.mask = answer.mask
        p.editedThumb = answer.editedThumb ?? null
      }
    } catch (err) {
      store.toast('Máscara de retoque: ' + errorText(err), 'error')
    }
  }

  /**
   * Makes sure each of the open album's photos has a stored retouch mask,
   * where its faces allow one; resolves when every job has ended. A photo
   * whose mask is being made joins that job.
   */
  function ensureMasks(ids) {
    const albumId = state.album?.id
    return Promise.all(
      [...ids].map((id) => {
        let job = jobs.get(id)
        if (!job) {
          job = maskJob(albumId, id).finally(() => jobs.delete(id))
          jobs.set(id, job)
        }
        return job
      }),
    ).then(() => {})
  }

  // ---- native events -----------------------------------------------------

  let queue = []
  let mergeTimer = null

  function mergeAnalysed() {
    mergeTimer = null
    const album = state.album
    const queued = queue
    queue = []
    if (!album) return
    const index = new Map(album.photos.map((p, i) => [p.id, i]))
    let next = null
    for (const { albumId, photo } of queued) {
      if (albumId !== album.id) continue
      const i = index.get(photo.id)
      if (i === undefined) continue
      next ??= album.photos.slice()
      const local = next[i]
      next[i] = shallowPhoto({
        ...photo,
        user: local.user,
        faces: local.faces,
        edit: local.edit,
        editedThumb: local.editedThumb,
        mask: local.mask,
      })
    }
    if (next) album.photos = next
  }

  function onPhotoAnalyzed(e) {
    const payload = e?.payload
    const album = state.album
    if (!album || !payload || payload.albumId !== album.id || !payload.photo) return
    queue.push({ albumId: payload.albumId, photo: payload.photo })
    if (!mergeTimer) mergeTimer = setTimeout(mergeAnalysed, MERGE_DELAY)
  }

  function onProgress(e) {
    const payload = e?.payload
    const album = state.album
    if (!album || !payload || payload.albumId !== album.id || state.analysis.phase !== 'images') return
    const a = state.analysis
    // Parallel workers may deliver the counts out of order: never step back within one run.
    const sameRun = payload.total === a.total
    a.done = sameRun ? Math.max(a.done, payload.done) : payload.done
    a.total = payload.total
  }

  // Subscribed at once, for the whole life of the page.
  const listening = onAnalysis(bridge, { photo: onPhotoAnalyzed, progress: onProgress })

  return {
    get people() { return people.value },
    readKeyFaces,
    toggleKeyFace,
    isSamePerson,
    loadModels,
    detectFaces,
    histogram,
    faceMemory,
    runAnalysis,
    analyzeFaces,
    ensureMasks,
    buildMask: (photo) => masks().buildMask(photo),
    listening,
  }
}

/**
 * The people of the open album, grouped from its photos' stored faces, as a
 * computed value. A grouping that does not end in its first slice of
 * GROUPING_SLICE_MS goes on in the grouping's worker (engine() answers it, or
 * null; the page only packs the faces for it), or where the worker cannot
 * have it, in slices on the page's turns, so a big album's grouping never
 * holds the page; until it ends, the
 * people last grouped for the same album stay shown (none for another album).
 * During the face phase, faces arriving for photos that had none are put to
 * the people grouped so far, in the order they arrive; when the phase ends
 * the whole album is grouped again, in album order, as it always is
 * otherwise.
 */
function peopleOf(store, state, engine) {
  const finished = shallowRef(0) // grows when a grouping in slices ends
  let kept = null // {albumId, ids, faces, list, grouping, next, grown, version}
  let shown = { albumId: null, people: [] }
  let ranked = null // {kept, version, list, people}

  const facePhase = () => state.analysis.running && state.analysis.phase === 'faces'

  function advance(k) {
    const until = performance.now() + GROUPING_SLICE_MS
    for (let taken = 1; k.next < k.list.length; taken++) {
      const i = k.next++
      k.grouping.add(k.list[i], k.faces[i])
      if (taken >= GROUPING_SLICE_MIN && performance.now() >= until) break
    }
  }

  function goOn(k) {
    setTimeout(() => {
      if (kept !== k) return // grouping again from newer faces
      advance(k)
      if (k.next < k.list.length) goOn(k)
      else finished.value++
    }, 0)
  }

  /**
   * Hands the whole album's grouping to the worker; false where there is
   * none. The faces go to it in packs of GROUPING_PACK photos (it groups each
   * as it comes), all in this turn: a pack left for a later turn would wait
   * for whatever the page does meanwhile, and the last packs weigh most (each
   * face is held against all the people before it). Its people are
   * taken when it answers, with the faces that came meanwhile added in album
   * order; where it fails (or a descriptor holds what it cannot take), the
   * page goes on in slices from where its first slice stopped.
   */
  function elsewhere(k) {
    const worker = engine()
    if (!worker) return false
    const job = worker.start()
    const list = k.list
    const faces = k.faces.slice()
    const packs = []
    job.answer.then(
      (grouped) => {
        if (kept !== k) return // grouping again from newer faces
        k.grouping = resumeGrouping(grouped, packs, list, faces)
        for (let i = 0; i < faces.length; i++) if (k.faces[i] !== faces[i]) k.grouping.add(k.list[i], k.faces[i])
        k.next = k.list.length
        finished.value++
      },
      () => {
        if (kept === k) goOn(k)
      },
    )
    // Packed at once: the worker groups the first packs while the page packs the others.
    for (let from = 0; from < list.length; from += GROUPING_PACK) {
      const pack = packFaces(list, faces, from, Math.min(list.length, from + GROUPING_PACK))
      if (!pack) {
        job.cancel()
        return true
      }
      packs.push(pack)
      job.add(pack)
    }
    job.end()
    return true
  }

  function regroup(albumId, list, faces) {
    const k = { albumId, ids: list.map((p) => p.id), faces, list, grouping: createGrouping(), next: 0, grown: false, version: 0 }
    kept = k
    advance(k)
    if (k.next < list.length && !elsewhere(k)) goOn(k)
  }

  /** Takes the current faces: into the grouping kept when that can be, else into a new one. */
  function take(albumId, list, faces, phase) {
    const k = kept
    if (k && k.albumId === albumId && k.ids.length === list.length && (phase || !k.grown)) {
      const changed = []
      let same = true
      for (let i = 0; i < list.length && same; i++) {
        if (k.ids[i] !== list[i].id) same = false
        else if (k.faces[i] !== faces[i]) changed.push(i)
      }
      if (same && !changed.length) {
        k.list = list // the same faces; records may be new ones
        return
      }
      if (same && phase && changed.every((i) => k.faces[i] == null)) {
        for (const i of changed) {
          k.faces[i] = faces[i]
          // A photo the grouping has not reached yet is added in its turn.
          if (i < k.next) k.grouping.add(list[i], faces[i])
        }
        k.list = list
        k.grown = true
        k.version++
        return
      }
    }
    regroup(albumId, list, faces)
  }

  return computed(() => {
    void finished.value
    void replaced.faces.value
    const list = store.photos
    const faces = store.rawPhotos.map((p) => p.faces)
    const albumId = state.album?.id ?? null
    take(albumId, list, faces, facePhase())
    const k = kept
    if (k.next < k.list.length) return shown.albumId === albumId ? shown.people : []
    if (!ranked || ranked.kept !== k || ranked.version !== k.version || ranked.list !== k.list) {
      const byId = store.photoById
      ranked = { kept: k, version: k.version, list: k.list, people: k.grouping.people((id) => byId.get(id)) }
      shown = { albumId, people: ranked.people }
    }
    return ranked.people
  })
}
