// A stand-in for DevelopCanvas in view tests, with the real one's properties
// and events: it renders its slot with a fixed frame box and keeps its
// properties on the element, so a test reads what the view asked it to draw.

import { defineComponent, h } from 'vue'
import DevelopCanvas from '@/components/editor/DevelopCanvas.vue'

export const FRAME = Object.freeze({ w: 600, h: 400 })

export const DevelopCanvasStub = defineComponent({
  name: 'DevelopCanvas',
  props: DevelopCanvas.props,
  emits: DevelopCanvas.emits,
  setup(props, { slots }) {
    return () =>
      h('div', { class: 'develop-canvas-stub', 'data-photo': props.photo?.id ?? '' }, [
        h('div', { class: 'frame' }, [h('canvas'), slots.default?.({ ...FRAME })]),
      ])
  },
})

/** Mount options that put the stand-in in DevelopCanvas's place. */
export const withCanvasStub = { stubs: { DevelopCanvas: DevelopCanvasStub } }

/** The stand-ins a wrapper holds. */
export const canvases = (wrapper) => wrapper.findAllComponents(DevelopCanvasStub)
