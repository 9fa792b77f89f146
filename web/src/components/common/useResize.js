// Runs `onResize` whenever the element in the ref `target` changes size,
// from the component's mount (where the browser can watch sizes) until just
// before it unmounts. The browser also runs it once as watching starts.
import { onBeforeUnmount, onMounted } from 'vue'

export function useResize(target, onResize) {
  let observer = null
  onMounted(() => {
    if (typeof ResizeObserver !== 'function' || !target.value) return
    observer = new ResizeObserver(() => onResize())
    observer.observe(target.value)
  })
  onBeforeUnmount(() => {
    observer?.disconnect()
    observer = null
  })
}
