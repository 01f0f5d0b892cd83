// The page's types of the records a turn's channel carries whole (backend.ts names them).
export type { MediaItem as TurnMedia } from "../chat/media/MediaGallery";
export type { PlanItem as TurnPlanItem } from "../missions/phases";
