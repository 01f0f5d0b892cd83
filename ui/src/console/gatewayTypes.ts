// What the gateway and folder commands answer, as far as the older views read it.
export type {
  Eligibility,
  FolderEntry,
  FolderGrant,
  GatewayResult,
  GatewaySnapshot,
  ModelStatus,
  ProviderStatus,
  RepositoryFacts,
  RouteDecision,
} from "../contract/records";

/** One message of a governed request's channel. */
export type { GatewayEvent } from "../contract/backend";
