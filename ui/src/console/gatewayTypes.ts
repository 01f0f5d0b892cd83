// What the gateway and folder commands answer, as far as the older views read it.
export type {
  Eligibility,
  FolderEntry,
  GatewayResult,
  GatewaySnapshot,
  ModelStatus,
  ProviderStatus,
  RouteDecision,
} from "../contract/records";
export type { FolderGrant, RepositoryFacts } from "../contract/backend";

/** One message of a governed request's channel. */
export type { GatewayEvent } from "../contract/backend";
