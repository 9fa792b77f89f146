// Develop settings shared across views: the user's own profiles, the copied
// settings and whether an automatic edit is running.

export function initialState() {
  return {
    presets: [],
    clipboard: null,
    editing: false,
  }
}

export function install() {
  return {}
}
