// The grouping's worker: the faces of a whole album grouped into people away
// from the page's thread, so that opening a big album never holds the page.
// The page (people-engine.js) sends a grouping's packs as it makes them,
// {id, pack} (packFaces), then {id, end: true}, and gets {id, ok} (the
// grouped() answer, its buffers handed over) or {id, err: message} back. A
// pack of another id starts another grouping.

import { createPackedGrouping, groupedBuffers } from '@/logic/faces/people.js'

let job = null // {id, grouping}

self.onmessage = ({ data }) => {
  const { id, pack, end } = data ?? {}
  try {
    if (job?.id !== id) job = { id, grouping: createPackedGrouping() }
    if (pack) job.grouping.add(pack)
    if (end) {
      const grouped = job.grouping.grouped()
      job = null
      self.postMessage({ id, ok: grouped }, groupedBuffers(grouped))
    }
  } catch (err) {
    job = null
    self.postMessage({ id, err: String(err?.message ?? err) })
  }
}
