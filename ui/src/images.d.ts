/** A vector image rasterised to PNG while the interface is built (build/brandImages.ts): its URL. */
declare module "*.svg?png" {
  const url: string;
  export default url;
}
