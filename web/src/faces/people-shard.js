// A shard worker of the grouping, started by the grouping's worker: compares
// the faces of each block with its share of the people (people-jobs.js tells
// the messages).

import { shardWorker } from './people-jobs.js'

self.onmessage = shardWorker((data, transfer) => self.postMessage(data, transfer))
