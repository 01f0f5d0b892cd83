// The accessibility section: the motion, the keyboard, and the way to the font.
import type { SectionProps } from "../sectionParts";
import { Action, InfoCard, MotionBlock } from "./settingsPieces";

export function AccessibilitySection({ parts, setSection }: SectionProps) {
  return (
    <>
      <MotionBlock parts={parts} />
      <InfoCard parts={parts} title="keyboardTitle" detail="keyboardDetail" />
      <Action label={`${parts.text("font")} ↗`} onClick={() => setSection("appearance")} />
    </>
  );
}
