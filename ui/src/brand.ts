// The product's images beside the page's own texts; drawn as vector art in ui/brand.
import horizontalLogo from "../brand/kavro-horizontal-dark.svg?png";

/** The horizontal logo: the product mark and the word mark on a dark ground, 589 x 176. */
export const HORIZONTAL_LOGO: string = horizontalLogo;

/** The text alternative of the brand images. */
export const BRAND_TEXT = "KAVRO by TARNOSK";
