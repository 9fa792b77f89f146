// Stands in for the runtime's WebGL back end in the face worker, which has no
// WebGL: the face library re-exports it, and nothing of it is used there.
export {}
