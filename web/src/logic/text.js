// Small helpers of the screens' Portuguese texts.

/** The singular for a count of 1 or less, else the plural (the singular with an "s" unless given). */
export const plural = (n, one, many = one + 's') => (n > 1 ? many : one)
