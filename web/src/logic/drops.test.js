import { describe, it, expect } from 'vitest'
import { droppedPath, looksLikeFile, parentFolder, dropTarget } from './drops.js'

describe('dropped paths', () => {
  it.each([
    [{ paths: ['/fotos/Casamento', '/fotos/Outro'] }, '/fotos/Casamento'],
    [{ paths: [] }, null],
    [{ paths: [''] }, null],
    [{ paths: [42] }, null],
    [{}, null],
    [null, null],
  ])('the first path of %j is %j', (payload, path) => {
    expect(droppedPath(payload)).toBe(path)
  })

  it.each([
    ['/fotos/IMG_0001.jpg', true],
    ['/fotos/IMG_0001.JPEG', true],
    ['/fotos/foto.CR3', true],
    ['/fotos/Viagem.2024', true],
    ['/fotos/arquivo.tar.gz', true],
    ['/fotos/nota.x', false],
    ['/fotos/nota.abcdef', false],
    ['/fotos/Casamento', false],
    ['/fotos/Casamento/', false],
    ['/fotos/a.b-c', false],
    ['C:\\fotos\\IMG.jpg', true],
  ])('%j looks like a file: %s', (path, file) => {
    expect(looksLikeFile(path)).toBe(file)
  })

  it.each([
    ['/fotos/Casamento/IMG_0001.jpg', '/fotos/Casamento'],
    ['/IMG_0001.jpg', '/'],
    ['C:\\fotos\\IMG.jpg', 'C:\\fotos'],
    ['IMG.jpg', null],
  ])('the folder of %j is %j', (path, folder) => {
    expect(parentFolder(path)).toBe(folder)
  })

  it('a path that looks like a file is asked for as a folder first, its folder kept for a refusal', () => {
    expect(dropTarget('/fotos/Viagem.2024')).toEqual({ path: '/fotos/Viagem.2024/', orParent: '/fotos' })
    expect(dropTarget('/fotos/IMG_0001.jpg')).toEqual({ path: '/fotos/IMG_0001.jpg/', orParent: '/fotos' })
    expect(dropTarget('/fotos/Casamento')).toEqual({ path: '/fotos/Casamento', orParent: null })
  })
})
