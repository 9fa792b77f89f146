// A shard worker of the grouping: compares the faces of each block with its
// share of the people (people-jobs.js tells the messages). The page hands it
// {port}, its end of a channel to the grouping's worker.

import { shardWorker } from './people-jobs.js'

self.onmessage = ({ data }) => {
  if (data?.port) data.port.onmessage = shardWorker(data.port)
}
