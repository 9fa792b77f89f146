// The application mark as an SVG data URI, 1024 x 1024: a white rounded
// square; on it, drawn on a 120-unit grid, orange viewfinder corners, an
// orange four-pointed sparkle at the top right and a purple aperture disc.

const ORANGE = '#FF5F00'
const PURPLE = '#6B2EFF'

// Six straight cuts across the disc, in the pattern of aperture blades.
const BLADES =
  'M70 60L54.45 86.93M65 68.66H33.9M55 68.66L39.45 41.73M50 60L65.55 33.07M55 51.34H86.1M65 51.34L80.55 78.27'

const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
<rect width="1024" height="1024" rx="230.4" fill="#fff"/>
<g transform="translate(153.6 153.6) scale(5.9733)">
<g fill="none" stroke="${ORANGE}" stroke-width="9" stroke-linecap="round" stroke-linejoin="round">
<path d="M6 36V20A14 14 0 0 1 20 6h16"/>
<path d="M6 84v16a14 14 0 0 0 14 14h16"/>
<path d="M114 84v16a14 14 0 0 1-14 14H84"/>
</g>
<path fill="${ORANGE}" d="M99 2c1.4 10.6 6.4 15.6 17 17-10.6 1.4-15.6 6.4-17 17-1.4-10.6-6.4-15.6-17-17 10.6-1.4 15.6-6.4 17-17z"/>
<clipPath id="disc"><circle cx="60" cy="60" r="27"/></clipPath>
<circle cx="60" cy="60" r="27" fill="${PURPLE}"/>
<path clip-path="url(#disc)" d="${BLADES}" stroke="#fff" stroke-width="2.6" fill="none"/>
</g>
</svg>`

export const appIcon = 'data:image/svg+xml,' + encodeURIComponent(svg)
