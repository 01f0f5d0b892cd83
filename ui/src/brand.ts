// The product's images beside the page's own texts, drawn from the vector art in ui/brand while
// the interface is built (build/brandImages.ts).

/** The horizontal logo: the product mark and the word mark on a dark ground, 589 x 176. */
export const HORIZONTAL_LOGO = "/assets/kavro-horizontal-dark.png";

/** The text alternative of the brand images. */
export const BRAND_TEXT = "KAVRO by TARNOSK";
