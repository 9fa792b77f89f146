// The grouping's worker: the faces of a whole album grouped into people away
// from the page's thread, so that opening a big album never holds the page.
// The page (people-engine.js) sends {id, packed} (packFaces) and gets
// {id, ok} (groupPacked's answer, its buffers handed over) or
// {id, err: message} back.

import { groupPacked, packedBuffers } from '@/logic/faces/people.js'

self.onmessage = ({ data }) => {
  const { id, packed } = data ?? {}
  try {
    const grouped = groupPacked(packed)
    self.postMessage({ id, ok: grouped }, packedBuffers(grouped))
  } catch (err) {
    self.postMessage({ id, err: String(err?.message ?? err) })
  }
}
