// The product's symbol: one closed outline filled with the brand gradient, and its dot.
import { useId } from "react";

export function ProductSymbol({ title, className }: { title?: string; className?: string }) {
  const gradient = `kavro-v-${useId().replace(/[^A-Za-z0-9-]/g, "")}`;
  return (
    <svg
      className={className}
      viewBox="6.0 7.5 187.8 161.3"
      role={title ? "img" : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
    >
      {title && <title>{title}</title>}
      <defs>
        <linearGradient id={gradient} gradientUnits="userSpaceOnUse" x1="68.0" y1="166.8" x2="191.8" y2="9.5">
          <stop offset="0" stopColor="#0030d3" />
          <stop offset="0.45" stopColor="#00a5eb" />
          <stop offset="1" stopColor="#00c9bf" />
        </linearGradient>
      </defs>
      <path
        className="kavro-v-stroke"
        fill={`url(#${gradient})`}
        d="M6 9.5 L44 7.5 L100 128 L154 16 C164 9 182 8 193.8 9.5 L110 166.8 C104 170 96 170 90 166.8 Z"
      />
      <circle className="kavro-v-dot" cx="83.36" cy="72.65" r="13.85" fill="#00e6a9" />
    </svg>
  );
}
