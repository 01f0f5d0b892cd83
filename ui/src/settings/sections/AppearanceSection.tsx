// The appearance section: theme, font, accent and code style, a preview of them, and the motion.
import type { SectionProps } from "../sectionParts";
import { Choice, MotionBlock } from "./settingsPieces";

const CODE_SAMPLE = "const result = 42;";

export function AppearanceSection({ parts }: SectionProps) {
  return (
    <>
      <Choice parts={parts} label="theme" value={parts.prefs.theme} options={["dark", "light", "system"] as const} onChange={(theme) => parts.change({ theme })} sample={(value) => <span className={`mini-window mini-${value}`} aria-hidden="true" />} />
      <Choice parts={parts} label="font" value={parts.prefs.font} options={["sans", "mono"] as const} onChange={(font) => parts.change({ font })} sample={(value) => <span className={`font-sample font-${value}`} aria-hidden="true">Aa</span>} />
      <Choice parts={parts} label="accent" value={parts.prefs.accent} options={["cyan", "blue"] as const} onChange={(accent) => parts.change({ accent })} sample={(value) => <span className={`swatch swatch-${value}`} aria-hidden="true" />} />
      <Choice parts={parts} label="codeStyle" value={parts.prefs.code} options={["graphite", "contrast"] as const} onChange={(code) => parts.change({ code })} sample={(value) => <code className={`code-sample code-${value}`} aria-hidden="true">{CODE_SAMPLE}</code>} />
      <div className="settings-preview">
        <h4>{parts.text("preview")}</h4>
        <p>{parts.text("previewMessage")}</p>
        <pre>
          <code>{CODE_SAMPLE}</code>
        </pre>
      </div>
      <MotionBlock parts={parts} />
    </>
  );
}
