// What the commands answer whose answer the command table does not declare yet (their result is
// `unknown` in backend.ts): the keys each body writes, with the codes the page compares as unions.
// A command whose answer the table declares is typed from its record's field table instead.
import type {
  IntakeProgressStatus,
} from "./backend";

// The codes the page compares, as the back-end declares them.
export type { DeliveryStatus, SourceCoverage, PolicyState, ConnectionStatus, QuestionStatus } from "./backend";

/** intake_analyze_reference: the receipt of a local analysis of a selected file. */
export type AnalysisReceipt = {
  analysis: Record<string, unknown>;
  attachment_id: string;
  conversation_id: string;
  directory_access_granted: false;
  duration_ms: number;
  model_analysis: string;
  name: string;
  network_requests: number;
  original_transferred: false;
  processor: string;
  result_sha256: string;
  source_bytes: number;
  source_sha256: string;
  status: Extract<IntakeProgressStatus, "LOCAL_ANALYZED">;
};

