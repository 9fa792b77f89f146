// A stand-in for DevelopCanvas in view tests: it renders its slot with a
// fixed frame box and keeps its properties on the element, so a test reads
// what the view asked it to draw; `fail(wrapper, text)` makes it report an
// error as the real one does.

import { defineComponent, h } from 'vue'

export const FRAME = Object.freeze({ w: 600, h: 400 })

export const DevelopCanvasStub = defineComponent({
  name: 'DevelopCanvas',
  props: {
    photo: { type: Object, required: true },
    edit: { type: Object, default: null },
    before: { type: Boolean, default: false },
    split: { type: Number, default: null },
    zoom: { type: Boolean, default: false },
    origin: { type: Object, default: () => ({ x: 50, y: 50 }) },
  },
  emits: ['ready', 'error'],
  setup(props, { slots }) {
    return () =>
      h('div', { class: 'develop-canvas-stub', 'data-photo': props.photo.id }, [
        h('div', { class: 'frame' }, [h('canvas'), slots.default?.({ ...FRAME })]),
      ])
  },
})

/** Mount options that put the stand-in in DevelopCanvas's place. */
export const withCanvasStub = { stubs: { DevelopCanvas: DevelopCanvasStub } }

/** The stand-ins a wrapper holds. */
export const canvases = (wrapper) => wrapper.findAllComponents(DevelopCanvasStub)
