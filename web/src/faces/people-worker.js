// The grouping's worker: the faces of a whole album grouped into people away
// from the page's thread, so that opening a big album never holds the page,
// shared out over shard workers it starts itself (people-jobs.js tells the
// messages).

import { groupingWorker } from './people-jobs.js'

const startShard = () => new Worker(new URL('./people-shard.js', import.meta.url), { type: 'module' })

self.onmessage = groupingWorker((data, transfer) => self.postMessage(data, transfer), startShard)
