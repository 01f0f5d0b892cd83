// The named records and names that commands take as arguments; declared with the contract.
export type { AgentMode, ProviderName } from "./contract/backend";
export type { Bounds, FlowControl, GatewayPolicy, GatewayRequest, PlannedStep, Proposal } from "./contract/records";
