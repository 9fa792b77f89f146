// The zoom of the loupe, the compare view and the editor: on or off, and the
// point it enlarges around, as per cent of the box under the pointer. A click
// zooms in around the point clicked, or out; while zoomed, the point follows
// the pointer.
import { computed, ref } from 'vue'
import { ZOOM, percentIn } from '@/logic/viewing.js'

export function useZoom() {
  const zoomed = ref(false)
  const origin = ref({ x: 50, y: 50 })

  const aim = (el, event) => {
    origin.value = percentIn(el.getBoundingClientRect(), event.clientX, event.clientY)
  }

  /** A click over `el`: zooms in around the point clicked, or out; without an element the point stays. */
  function toggleAt(el, event) {
    if (el) aim(el, event)
    zoomed.value = !zoomed.value
  }

  /** A pointer move over `el`: while zoomed, the point follows it. */
  function follow(el, event) {
    if (zoomed.value && el) aim(el, event)
  }

  /** The CSS that zooms a plain image as the GPU preview zooms. */
  const zoomStyle = computed(() => ({
    transform: zoomed.value ? `scale(${ZOOM})` : 'none',
    transformOrigin: `${origin.value.x}% ${origin.value.y}%`,
  }))

  return { zoomed, origin, toggleAt, follow, zoomStyle }
}
