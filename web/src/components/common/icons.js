// The line drawings of <Icon>, on a 24-unit grid, stroked in the current
// text colour. Each drawing is a list of elements: a text is the `d` of a
// path; [tag, attributes] is any other SVG element.

const corners = [
  'M3 8V5.5A2.5 2.5 0 0 1 5.5 3H8',
  'M16 3h2.5A2.5 2.5 0 0 1 21 5.5V8',
  'M21 16v2.5a2.5 2.5 0 0 1-2.5 2.5H16',
  'M8 21H5.5A2.5 2.5 0 0 1 3 18.5V16',
]
const folder = 'M3 7.5A2.5 2.5 0 0 1 5.5 5h3.8l2 2.5h7.2A2.5 2.5 0 0 1 21 10v7.5a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17.5z'
const eye = 'M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z'
const lens = [['circle', { cx: 11, cy: 11, r: 6.5 }], 'M16 16l4.5 4.5']
const dot = (cx, cy, r = 1.1) => ['circle', { cx, cy, r, fill: 'currentColor', stroke: 'none' }]

/** The filled star of a rating, on the 24-unit grid: the rating stars and the cull dialog's badges. */
export const STAR_PATH = 'M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8L3.5 9.7l5.9-.9z'

export const ICONS = Object.freeze({
  sparkle: ['M12 3c.7 4.8 4.2 8.3 9 9-4.8.7-8.3 4.2-9 9-.7-4.8-4.2-8.3-9-9 4.8-.7 8.3-4.2 9-9z'],
  'chevron-right': ['M9.5 5.5L16 12l-6.5 6.5'],
  'chevron-left': ['M14.5 5.5L8 12l6.5 6.5'],
  'chevron-down': ['M5.5 9.5L12 16l6.5-6.5'],
  grid: [
    ['rect', { x: 3.5, y: 3.5, width: 7, height: 7, rx: 1.6 }],
    ['rect', { x: 13.5, y: 3.5, width: 7, height: 7, rx: 1.6 }],
    ['rect', { x: 3.5, y: 13.5, width: 7, height: 7, rx: 1.6 }],
    ['rect', { x: 13.5, y: 13.5, width: 7, height: 7, rx: 1.6 }],
  ],
  columns: [['rect', { x: 3, y: 4, width: 18, height: 16, rx: 2.5 }], 'M12 4v16'],
  image: [
    ['rect', { x: 3, y: 4, width: 18, height: 16, rx: 2.5 }],
    ['circle', { cx: 8.5, cy: 9.5, r: 1.8 }],
    'M21 15.5l-5-5L5.5 20',
  ],
  search: lens,
  zap: ['M13.5 2.5L4.5 13.5h6.8l-1 8 8.9-11h-6.8z'],
  help: [['circle', { cx: 12, cy: 12, r: 9 }], 'M9.4 9.3a2.7 2.7 0 0 1 5.2 1c0 1.8-2.6 2.4-2.6 4', dot(12, 17.2)],
  sliders: [
    'M4 6h3.2M10.8 6H20', ['circle', { cx: 9, cy: 6, r: 1.8 }],
    'M4 12h9.2M16.8 12H20', ['circle', { cx: 15, cy: 12, r: 1.8 }],
    'M4 18h1.2M8.8 18H20', ['circle', { cx: 7, cy: 18, r: 1.8 }],
  ],
  check: ['M5 12.5l4.5 4.5L19 7.5'],
  x: ['M6.5 6.5l11 11M17.5 6.5l-11 11'],
  layers: ['M12 3.5l8.5 4.8L12 13 3.5 8.3z', 'M5.6 12.6L3.5 13.8 12 18.5l8.5-4.7-2.1-1.2'],
  star: ['M12 3.3l2.41 6.18 6.63.38-5.14 4.21 1.68 6.42L12 16.9l-5.58 3.59 1.68-6.42-5.14-4.21 6.63-.38z'],
  spray: [
    ['rect', { x: 4.5, y: 10, width: 8, height: 11, rx: 1.8 }],
    'M6.5 10V7.5h4V10', 'M8.5 7.5V5h3',
    dot(16, 6, 0.9), dot(19, 4, 0.9), dot(19.5, 8, 0.9), dot(16.5, 10, 0.9), dot(20, 12, 0.9),
  ],
  sort: ['M8 4v16M4.5 7.5L8 4l3.5 3.5', 'M16 20V4M12.5 16.5L16 20l3.5-3.5'],
  refresh: ['M20 12a8 8 0 1 1-2.4-5.7', 'M20 4.5v4.5h-4.5'],
  info: [['circle', { cx: 12, cy: 12, r: 9 }], 'M12 11v5.5', dot(12, 7.8)],
  plus: ['M12 5v14M5 12h14'],
  trash: ['M4 7h16', 'M9.5 7V4.5h5V7', 'M6.2 7l.9 12.2A1.8 1.8 0 0 0 8.9 21h6.2a1.8 1.8 0 0 0 1.8-1.8L17.8 7', 'M10 11v6M14 11v6'],
  'arrow-right': ['M4 12h16M14 6l6 6-6 6'],
  'folder-plus': [folder, 'M12 10.5v6M9 13.5h6'],
  folder: [folder],
  eye: [eye, ['circle', { cx: 12, cy: 12, r: 3 }]],
  'eye-off': [eye, ['circle', { cx: 12, cy: 12, r: 3 }], 'M4 4l16 16'],
  face: [...corners, dot(9.3, 10), dot(14.7, 10), 'M9 14.2a4 4 0 0 0 6 0'],
  alert: ['M10.3 4.4a2 2 0 0 1 3.4 0l7.6 13.1a2 2 0 0 1-1.7 3H4.4a2 2 0 0 1-1.7-3z', 'M12 9.5v4.5', dot(12, 17.2)],
  more: [dot(5.5, 12, 1.5), dot(12, 12, 1.5), dot(18.5, 12, 1.5)],
  'zoom-in': [...lens, 'M11 8v6M8 11h6'],
  keyboard: [
    ['rect', { x: 2.5, y: 6, width: 19, height: 12, rx: 2.2 }],
    dot(6.5, 10, 0.9), dot(10, 10, 0.9), dot(13.5, 10, 0.9), dot(17, 10, 0.9), 'M7.5 14h9',
  ],
  ban: [['circle', { cx: 12, cy: 12, r: 9 }], 'M5.6 5.6l12.8 12.8'],
  download: ['M12 4v11M7 10.5l5 5 5-5', 'M5 20h14'],
  external: ['M19 13.5V18a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h4.5', 'M14 4h6v6', 'M20 4l-9 9'],
  edit: ['M4.5 19.5l1-4.4L15.6 5a2.1 2.1 0 0 1 3 3L8.5 18.5z', 'M13.6 7l3 3'],
  aperture: [
    ['circle', { cx: 12, cy: 12, r: 9 }],
    'M15.6 12l-5.12 8.87M13.8 15.12H3.56M10.2 15.12L5.08 6.25M8.4 12l5.12-8.87M10.2 8.88h10.24M13.8 8.88l5.12 8.87',
  ],
  focus: [...corners, dot(12, 12, 2)],
  sun: [
    ['circle', { cx: 12, cy: 12, r: 4 }],
    'M12 2.5v2M12 19.5v2M2.5 12h2M19.5 12h2M5.3 5.3l1.4 1.4M17.3 17.3l1.4 1.4M5.3 18.7l1.4-1.4M17.3 6.7l1.4-1.4',
  ],
  user: [['circle', { cx: 12, cy: 8, r: 4 }], 'M4.5 20.5a7.5 7.5 0 0 1 15 0'],
  pin: ['M8.5 3.5h7', 'M10 3.5v5l-3 4h10l-3-4v-5', 'M12 12.5V21'],
})

/** The elements of a drawing as [tag, attributes]; none for an unknown name. */
export function iconShapes(name) {
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : []
  return drawing.map((el) => (typeof el === 'string' ? ['path', { d: el }] : el))
}
