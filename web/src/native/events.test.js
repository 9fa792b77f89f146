import { describe, it, expect } from 'vitest'
import { listenAll, onDrags, EVENTS } from './events.js'
import { fakeBridge } from '@/testing/bridge.js'

describe('listen helpers', () => {
  it('one stop function removes every listener; missing handlers are not listened to', async () => {
    const bridge = fakeBridge()
    const seen = []
    const stop = await onDrags(bridge, { drop: (e) => seen.push(e.payload.paths), leave: () => seen.push('leave') })
    expect([EVENTS.dragEnter, EVENTS.dragDrop, EVENTS.dragLeave].map(bridge.listeners)).toEqual([0, 1, 1])
    bridge.emit('drag-drop', { paths: ['/fotos'] })
    bridge.emit('drag-leave', {})
    stop()
    bridge.emit('drag-drop', { paths: ['/outra'] })
    expect(seen).toEqual([['/fotos'], 'leave'])
    expect(bridge.listeners(EVENTS.dragDrop)).toBe(0)
  })

  it('a refused listen (outside the app) is skipped and never rejects', async () => {
    const bridge = { listen: async (event) => { if (event === 'a') throw 'sem ponte'; return () => {} } }
    const stop = await listenAll(bridge, { a: () => {}, b: () => {} })
    expect(() => stop()).not.toThrow()
  })
})
