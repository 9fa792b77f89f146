// Canvases of the face engine and the mask builder.

/** A canvas element of the given size, made by the given document. */
export function makeCanvas(doc, width, height) {
  const c = doc.createElement('canvas')
  c.width = width
  c.height = height
  return c
}
