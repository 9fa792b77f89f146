import { describe, it, expect } from 'vitest'
import { cssUrl } from './css.js'

describe('cssUrl', () => {
  it.each([
    ['a plain URL', 'quorvel-file://localhost/c/a_t.jpg', 'url("quorvel-file://localhost/c/a_t.jpg")'],
    ['a closing parenthesis stays inside the string', '/c/a).jpg', 'url("/c/a).jpg")'],
    ['a double quote is escaped', '/c/a".jpg', 'url("/c/a\\".jpg")'],
    ['a backslash is escaped', '/c/a\\b.jpg', 'url("/c/a\\\\b.jpg")'],
    ['a line break becomes a hexadecimal escape', '/c/a\nb.jpg', 'url("/c/a\\a b.jpg")'],
    ['a NUL becomes a hexadecimal escape', '/c/a\u0000b.jpg', 'url("/c/a\\0 b.jpg")'],
    ['an attempt to break out', '/x.jpg"); background: red; x: url("', 'url("/x.jpg\\"); background: red; x: url(\\"")'],
  ])('%s', (_, url, want) => {
    expect(cssUrl(url)).toBe(want)
  })

  it('is empty for no URL', () => {
    expect(cssUrl('')).toBe('')
    expect(cssUrl(null)).toBe('')
    expect(cssUrl(undefined)).toBe('')
  })
})
