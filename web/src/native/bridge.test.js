import { describe, it, expect } from 'vitest'
import { createBridge, errorText, NO_SHELL } from './bridge.js'

function host(answers = {}) {
  const calls = []
  return {
    calls,
    invoke: async (cmd, args) => {
      calls.push([cmd, args])
      const a = answers[cmd]
      if (a instanceof Error) throw a.message
      return typeof a === 'function' ? a(args) : a
    },
    listen: async (event, handler) => {
      calls.push(['listen', event])
      handler({ event, payload: 1 })
      return () => {}
    },
    plugin: async (name) => (name === 'app|version' ? '1.0.0' : null),
    fileSrc: (path) => `qvfile://localhost${encodeURI(path)}`,
  }
}

describe('bridge', () => {
  it('outside the app every call fails with a clear text and fileSrc is empty', async () => {
    const b = createBridge(() => undefined)
    await expect(b.invoke('list_albums')).rejects.toBe(NO_SHELL)
    await expect(b.plugin('app|version')).rejects.toBe(NO_SHELL)
    await expect(b.listen('photo-analyzed', () => {})).rejects.toBe(NO_SHELL)
    expect(b.fileSrc('/a.jpg')).toBe('')
    expect(b.available()).toBe(false)
  })

  it('finds a shell installed after the bridge was made', async () => {
    let h
    const b = createBridge(() => h)
    h = host({ list_albums: [] })
    await expect(b.invoke('list_albums')).resolves.toEqual([])
    await expect(b.plugin('app|version')).resolves.toBe('1.0.0')
  })

  it('rejections arrive as plain texts', async () => {
    const b = createBridge(() => ({ invoke: () => Promise.reject(new Error('álbum não encontrado')) }))
    await expect(b.invoke('get_album', { id: 'x' })).rejects.toBe('álbum não encontrado')
    expect([errorText('a'), errorText(new Error('b')), errorText(3)]).toEqual(['a', 'b', '3'])
  })

  it('cached files come back as bytes whatever the shell hands over', async () => {
    const bytes = new Uint8Array([1, 2, 255])
    for (const answer of [bytes.buffer.slice(0), bytes, [1, 2, 255]]) {
      const b = createBridge(() => host({ read_cached: answer }))
      expect(Array.from(await b.readCached('/c/x.jpg'))).toEqual([1, 2, 255])
    }
  })

  it('fileSrc is empty for no path', () => {
    const b = createBridge(() => host())
    expect([b.fileSrc(''), b.fileSrc(undefined), b.fileSrc('/c/a b.jpg')]).toEqual(['', '', 'qvfile://localhost/c/a%20b.jpg'])
  })
})
