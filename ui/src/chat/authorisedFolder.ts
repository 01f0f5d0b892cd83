// Which folder a chat works in, as its agent snapshot tells: a folder deleted or moved away since
// it was authorised is no longer shown as authorised.
import type { AgentState } from "../stores/chatData";

/** The chat's authorised folder while it is on disk. */
export function authorisedFolder(agent?: AgentState): string | undefined {
  return agent?.root && agent.root_missing !== true ? agent.root : undefined;
}

/** The chat's authorised folder when it is no longer on disk. */
export function goneFolder(agent?: AgentState): string | undefined {
  return agent?.root && agent.root_missing === true ? agent.root : undefined;
}
