// A flag for what a screen does not need in its first frame: false until the
// frame that shows the component's first render has been painted, and false
// again from a change of `key()` (the open album, say) until the frame that
// shows it has been. The store's afterPaint() tells when a frame is painted.
import { onBeforeUnmount, ref, watch } from 'vue'
import { useStore } from '@/state/index.js'

export function useAfterPaint(key) {
  const store = useStore()
  const painted = ref(false)
  let asked = 0
  function wait() {
    const ask = ++asked
    painted.value = false
    store.afterPaint(() => {
      if (ask === asked) painted.value = true
    })
  }
  // Synchronous: the render for a new key never shows what waits behind it.
  watch(key, wait, { flush: 'sync' })
  wait()
  onBeforeUnmount(() => asked++)
  return painted
}
