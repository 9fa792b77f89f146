// The fonts of the album screen, looked up while the page is idle on the
// album list. WebKit looks a font (the theme's font stack at one weight and
// size, its letters spaced or not) up the first time the page sets it,
// asking fontconfig for each family the stack names until one is installed:
// 10 to 20 ms a font on Linux, where the stack's first families never are.
// The album screen sets some twenty fonts that the list does not, and a
// page's first album open paid for all of them in its first layout.

/** The fonts of `list` ("<weight> <size>" each) in the font stack `family`, their letters `spaced` or not. */
const fonts = (family, list, spaced = false) =>
  list.map((font) => {
    const [weight, size] = font.split(' ')
    return { weight, size, family: `var(${family})`, spaced }
  })

/**
 * Every font the album screen sets (the top bar, the album's header, the
 * cards, the action bar and the sidebar): the text font, the same with its
 * letters spaced (WebKit looks that up apart), and the figures' font.
 */
export const ALBUM_FONTS = [
  ...fonts('--font', [
    '400 12px', '400 12.5px', '400 13px', '400 13.5px', '400 14px', '400 14.5px', '500 11.5px', '500 12.5px',
    '550 13.5px', '600 11.5px', '600 12.5px', '600 13px', '600 13.5px', '600 14.5px', '700 13px',
  ]),
  ...fonts('--font', ['650 24px', '700 9.5px', '700 10px', '700 10.5px', '700 11px', '700 11.5px', '700 32px'], true),
  ...fonts('--mono', ['400 10px', '400 11.5px', '400 12px', '400 12.5px', '500 11.5px', '600 10.5px']),
]

/** The letters set in each font: those of the screen's Portuguese texts and figures. */
export const SAMPLE = 'Aa0 ÁÍáâãçéõ ×≈·…'

/**
 * Looks `list` up one font a task: each is set on a hidden element, laid out
 * and taken away again, so that the page answers input between two of them.
 * Answers { cancel() }, which stops the lookups still to come.
 */
export function lookUpFonts(list, { document: doc = globalThis.document, later = setTimeout, cancelLater = clearTimeout } = {}) {
  let next = 0
  let timer = null
  function step() {
    timer = null
    const { weight, size, family, spaced } = list[next++]
    const el = doc.createElement('span')
    el.setAttribute('aria-hidden', 'true')
    Object.assign(el.style, {
      position: 'fixed',
      left: '0',
      top: '0',
      visibility: 'hidden',
      whiteSpace: 'nowrap',
      fontFamily: family,
      fontWeight: weight,
      fontSize: size,
      letterSpacing: spaced ? '0.05em' : '',
    })
    el.textContent = SAMPLE
    doc.body.appendChild(el)
    el.getBoundingClientRect()
    el.remove()
    if (next < list.length) timer = later(step, 0)
  }
  if (list.length) timer = later(step, 0)
  return {
    cancel() {
      if (timer != null) cancelLater(timer)
      timer = null
    },
  }
}
