import { Component, type ErrorInfo, type ReactNode } from "react";

interface RegionBoundaryProps {
  /** How the log names the region. */
  name: string;
  /** What the region shows instead of its views, so the window keeps its layout; nothing by default. */
  fallback?: ReactNode;
  /** A value of what the region shows (the session, the open document): a new one draws it again. */
  resetKey?: unknown;
  children: ReactNode;
}

interface RegionBoundaryState {
  failed: boolean;
  shownKey: unknown;
}

/**
 * One region of the window. A view in it that throws while drawing empties this region only: the
 * error is logged and the other regions stay drawn and usable. The region tries again when its
 * reset key changes.
 */
export class RegionBoundary extends Component<RegionBoundaryProps, RegionBoundaryState> {
  state: RegionBoundaryState = { failed: false, shownKey: this.props.resetKey };

  static getDerivedStateFromProps(props: RegionBoundaryProps, state: RegionBoundaryState): Partial<RegionBoundaryState> | null {
    if (Object.is(props.resetKey, state.shownKey)) return null;
    return { failed: false, shownKey: props.resetKey };
  }

  static getDerivedStateFromError(): Partial<RegionBoundaryState> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(`[Tolvane] the ${this.props.name} could not be drawn:`, error, info.componentStack);
  }

  render(): ReactNode {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children;
  }
}
