// A synthetic upright face on a square photo, as landmark fractions: the jaw
// a half ellipse down to the chin at (0.5, 0.7), brows at y 0.36, the nose
// bridge from (0.5, 0.40), eyes centred at (0.43, 0.42) and (0.57, 0.42),
// 0.06 wide, the mouth centred at (0.5, 0.6). Without imports: the window's
// benchmarks take it in Node.
export function facePoints() {
  const p = []
  for (let i = 0; i <= 16; i++) {
    const t = Math.PI - (i * Math.PI) / 16
    p.push([0.5 + 0.15 * Math.cos(t), 0.45 + 0.25 * Math.sin(t)])
  }
  for (let i = 0; i < 5; i++) p.push([0.38 + i * 0.0225, 0.36])
  for (let i = 0; i < 5; i++) p.push([0.53 + i * 0.0225, 0.36])
  for (let i = 0; i < 4; i++) p.push([0.5, 0.4 + i * 0.033])
  for (let i = 0; i < 5; i++) p.push([0.47 + i * 0.015, 0.52])
  const eye = (cx) => [[cx - 0.03, 0.42], [cx - 0.01, 0.41], [cx + 0.01, 0.41], [cx + 0.03, 0.42], [cx + 0.01, 0.43], [cx - 0.01, 0.43]]
  p.push(...eye(0.43), ...eye(0.57))
  const ring = (n, rx, ry) => Array.from({ length: n }, (_, i) => {
    const t = Math.PI + (2 * Math.PI * i) / n
    return [0.5 + rx * Math.cos(t), 0.6 + ry * Math.sin(t)]
  })
  p.push(...ring(12, 0.06, 0.025), ...ring(8, 0.04, 0.012))
  return p
}
