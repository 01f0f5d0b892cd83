// The approvals the shown chat waits for: one card per operation the agent proposed and that the
// person has not decided yet, at the end of the conversation.
import { useChatSideData } from "../stores/chatData";
import { ApprovalCards } from "./AgentCards";
import type { AgentOperation, Decision } from "./agentControls";

export function Approvals({ disabled, onDecide }: { disabled: boolean; onDecide: (operation: string, decision: Decision) => void }) {
  const chat = useChatSideData((state) => state.chat);
  const operations = useChatSideData((state) => state.agent?.operations);
  return (
    <ApprovalCards key={chat} operations={Array.isArray(operations) ? (operations as AgentOperation[]) : []} disabled={disabled} onDecide={onDecide} />
  );
}
