import { describe, expect, it } from "vitest";
import type { Operation } from "../activity/lines";
import { splitTasks } from "./TaskPane";

describe("splitTasks", () => {
  it("keeps operations under way in the running list and the rest newest first", () => {
    const operations = (["COMPLETED", "PENDING", "DISPATCHED", "FAILED", "APPROVED", "CANCELLED"] as const).map(
      (status, index): Operation => ({ id: `op-${index}`, status }),
    );
    const { running, finished } = splitTasks(operations);
    expect(running.map((operation) => operation.status)).toEqual(["PENDING", "DISPATCHED", "APPROVED"]);
    expect(finished.map((operation) => operation.status)).toEqual(["CANCELLED", "FAILED", "COMPLETED"]);
  });
});
