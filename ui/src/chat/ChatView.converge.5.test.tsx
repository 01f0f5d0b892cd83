import { vi } from "vitest";
import { playShare } from "../testing/convergeRound";

// Share 5 of the seeded rounds of the chat view with answers late and out of order
// (testing/convergeRound.tsx); the shares are files of their own so that they run side by side.
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  ...(await import("../testing/lateBackEnd")).lateBridge,
}));

playShare(5);
