// The grouping's worker: the faces of a whole album grouped into people away
// from the page's thread, so that opening a big album never holds the page,
// shared out over the shard workers whose ports the page hands it
// (people-jobs.js tells the messages).

import { groupingWorker } from './people-jobs.js'

self.onmessage = groupingWorker((data, transfer) => self.postMessage(data, transfer))
