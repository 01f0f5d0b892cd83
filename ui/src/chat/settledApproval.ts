// An answer that waited for the person's decisions, once "Detener" (or a revoked permission)
// withdrew those left and none waits any longer: its stored words ask to decide on cards that are
// gone, so it is told by what happened to each operation instead. (Once every card is decided the
// turn resumes and its next answer takes the place of these words.) The words are
// the back-end's own sentence forms, in Spanish, so that the page shows them in the person's
// language as it shows the back-end's; the stored answer keeps its text.
import type { AgentOperation } from "./agentControls";

/** The answer a turn stores when it stops to wait for the person's decisions. */
export const APPROVAL_CONTENT = "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.";
/** The words of a stopped turn. */
export const STOP_TEXT = "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.";

const NOT_CARRIED_OUT: Partial<Record<string, string>> = {
  DENIED: "la rechazaste",
  REVOKED: "se retiró el permiso",
  EXPIRED: "la solicitud caducó",
};

/** What happened to one operation, in the back-end's words; none for one still waiting or running. */
function happened(operation: AgentOperation): string | undefined {
  const capability = operation.proposal?.capability ?? "";
  const target = operation.proposal?.path || operation.proposal?.query || "";
  const reason = NOT_CARRIED_OUT[operation.status ?? ""];
  if (reason) {
    if (capability === "web_read") return `No leí ${target}: ${reason}.`;
    return target ? `\`${capability}\` sobre \`${target}\` no se realizó: ${reason}.` : `\`${capability}\` no se realizó: ${reason}.`;
  }
  if (operation.status === "COMPLETED") {
    if (capability === "web_read") return `Leí ${target}.`;
    if (capability === "write_file") return `Archivo escrito: ${target}.`;
    return target ? `\`${capability}\` sobre \`${target}\` se realizó.` : `\`${capability}\` se realizó.`;
  }
  if (operation.status === "FAILED") return target ? `\`${capability}\` sobre \`${target}\` falló: no terminó.` : `\`${capability}\` falló: no terminó.`;
  if (operation.status === "REVERTED") return target ? `\`${capability}\` sobre \`${target}\` se deshizo.` : `\`${capability}\` se deshizo.`;
  return undefined;
}

/**
 * The words of a stopped answer that waited for decisions: the stop's, then what became of each
 * operation. None when `content` is not that answer, nothing of it was withdrawn, or an operation
 * of it still waits or runs.
 */
export function settledApprovalText(content: unknown, operations: AgentOperation[]): string | undefined {
  if (content !== APPROVAL_CONTENT || !operations.some((operation) => operation.status === "REVOKED")) return undefined;
  const lines: string[] = [];
  for (const operation of operations) {
    const line = happened(operation);
    if (line === undefined) return undefined;
    lines.push(`- ${line}`);
  }
  return [STOP_TEXT, "", ...lines].join("\n");
}
