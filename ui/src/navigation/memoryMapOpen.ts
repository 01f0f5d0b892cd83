// The memory map's shared open flag: the rail's "Memoria" button sets it, the map clears it.
import { create } from "zustand";

export const useMemoryMapOpen = create<{ open: boolean }>()(() => ({ open: false }));

export function setMemoryMapOpen(open: boolean): void {
  useMemoryMapOpen.setState({ open });
}
