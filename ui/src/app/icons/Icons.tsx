// The three line icons of the sidebar, drawn in the current text colour.

const common = {
  width: 13,
  height: 13,
  viewBox: "0 0 16 16",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1.4,
  strokeLinecap: "round" as const,
  strokeLinejoin: "round" as const,
  "aria-hidden": true,
};

export function PencilIcon() {
  return (
    <svg {...common} width={12} height={12}>
      <path d="M11.2 2.3l2.5 2.5-8.2 8.2-3.1.6.6-3.1z" />
      <path d="M9.6 3.9l2.5 2.5" />
    </svg>
  );
}

export function BinIcon() {
  return (
    <svg {...common} width={12} height={12}>
      <path d="M2.5 4h11" />
      <path d="M6 4V2.6h4V4" />
      <path d="M4 4l.7 9.4h6.6L12 4" />
    </svg>
  );
}

export function GearIcon() {
  return (
    <svg {...common}>
      <circle cx="8" cy="8" r="2.2" />
      <path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4" />
    </svg>
  );
}
