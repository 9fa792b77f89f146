import { describe, it, expect } from 'vitest'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

// The style sheets of the page: the shared ones and each component's <style>
// blocks (read from the files: the test run does not load style sheets).
const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)))
const sheets = fs
  .readdirSync(root, { recursive: true })
  .filter((file) => /\.(css|vue)$/.test(file))
  .map((file) => {
    const text = fs.readFileSync(path.join(root, file), 'utf8')
    return [file, file.endsWith('.vue') ? [...text.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]).join('\n') : text]
  })

/** The selectors of a style sheet's rules (at-rules' own preludes left out). */
function selectorsOf(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '')
  return [...text.matchAll(/([^{};]+)\{/g)]
    .map((m) => m[1].trim())
    .filter((prelude) => prelude && !prelude.startsWith('@') && !/^(from|to|\d+%)/.test(prelude))
    .flatMap((prelude) => prelude.split(','))
    .map((s) => s.trim())
}

/** Whether a selector gives a ::before or ::after to every element (its last part a bare pseudo-element). */
const everyElementsPseudo = (selector) => /(^|[\s>+~])\*?::?(before|after)$/.test(selector)

describe('style sheets', () => {
  it.each([
    ['*::before', true],
    ['::after', true],
    [':before', true],
    ['.grid > *::after', true],
    ['.card::after', false],
    ['.switch.on::after', false],
    ['*', false],
  ])('%s gives every element a pseudo-element: %s', (selector, every) => {
    expect(everyElementsPseudo(selector)).toBe(every)
  })

  // Such a rule makes the engine work out both pseudo-elements of every
  // element at each style change: most of the album screen's style time.
  it('give no element a ::before or ::after it does not ask for by name', () => {
    const found = sheets.flatMap(([path, css]) => selectorsOf(css).filter(everyElementsPseudo).map((s) => `${path}: ${s}`))
    expect(sheets.length).toBeGreaterThan(10)
    expect(found).toEqual([])
  })
})
