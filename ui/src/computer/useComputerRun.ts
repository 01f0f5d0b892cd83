// This window's record of the computer-use run, folded from the events it receives.
import { useEffect, useState } from "react";
import { subscribeComputerEvents } from "../bridge";
import { reduceComputerEvent, type ComputerRunView } from "./computerRun";

export function useComputerRun(): ComputerRunView | undefined {
  const [record, setRecord] = useState<ComputerRunView | undefined>(undefined);
  useEffect(() => subscribeComputerEvents((payload) => setRecord((held) => reduceComputerEvent(held, payload))), []);
  return record;
}
