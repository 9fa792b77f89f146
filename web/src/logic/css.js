// CSS values built from data: a URL written into a background image must stay
// one quoted string whatever characters its path holds.

/**
 * `url("…")` for a URL: backslashes and double quotes are escaped, and line
 * breaks and other control characters are written as hexadecimal escapes, so
 * no `"`, `)` or `\` of the text can end the string or the function.
 * Empty for an empty or absent URL.
 */
export function cssUrl(url) {
  if (url == null || url === '') return ''
  const text = String(url).replace(/[\\"]|[\u0000-\u001f\u007f]/g, (c) =>
    c === '\\' || c === '"' ? '\\' + c : '\\' + c.charCodeAt(0).toString(16) + ' ',
  )
  return `url("${text}")`
}
