// Small helpers of the screens' Portuguese texts.

/**
 * The singular for a count of exactly 1, else the plural (the singular with
 * an "s" unless given): Portuguese counts none in the plural, "0 fotos".
 */
export const plural = (n, one, many = one + 's') => (n === 1 ? one : many)
