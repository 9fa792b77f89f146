// The photo records of the open album as the page keeps them. A record is
// shallow reactive: a screen changes a photo by replacing a whole field
// (`photo.user = {...}`), never by writing inside one, so faces, metrics and
// edits stay plain objects, which the classifier reads fast.
//
// The passes over the whole album (the judged shots, the marks over them, the
// sort) read the records past their proxies; a tracked read of one field of
// each of thousands of records costs more than the pass itself, most of all
// the first one, which makes each record's dependency. They follow instead
// one count per field they read that a screen replaces: `replaced.faces`
// and `replaced.user` grow whenever any record's faces or user mark is
// replaced. A screen showing one photo tracks its record's fields as usual.

import { shallowReactive, shallowRef, toRaw } from 'vue'

/** Grows whenever the faces, or the user mark, of any record is replaced. */
export const replaced = Object.freeze({ faces: shallowRef(0), user: shallowRef(0) })

const counted = (key) => key === 'faces' || key === 'user'

// Around the record's shallow reactive proxy, whose own traps track and
// trigger its fields: a write or a deletion of a counted field that changes
// it makes its count grow once the record holds the new value.
const counting = {
  set(record, key, value) {
    const changed = counted(key) && !Object.is(toRaw(record)[key], value)
    const done = Reflect.set(record, key, value)
    if (changed) replaced[key].value++
    return done
  },
  deleteProperty(record, key) {
    const changed = counted(key) && Object.hasOwn(toRaw(record), key)
    const done = Reflect.deleteProperty(record, key)
    if (changed) replaced[key].value++
    return done
  },
}

/** A record of its own for a photo, with the fields of `p`. */
export const shallowPhoto = (p) => new Proxy(shallowReactive({ ...toRaw(p) }), counting)

/** The album as the page keeps it: its photos records of their own. */
export function prepareAlbum(album) {
  const raw = toRaw(album)
  return { ...raw, photos: (raw.photos ?? []).map(shallowPhoto) }
}
