/** What the page knows about the local model server. */
export type OllamaStatus = "starting" | "ready" | "not-installed" | "unavailable";

/** How well a catalog model's memory need fits this machine. */
export type HardwareFit = "recommended" | "may_be_slower" | "not_recommended" | "unknown";

/** The answer of `get_gpu_info`. */
export interface GpuInfo {
  has_gpu: boolean;
  vram_gb: number | null;
}

/** The machine's memory figures as far as they are known; both stay null until the start-up asks. */
export interface Hardware {
  systemRamGb: number | null;
  gpuInfo: GpuInfo | null;
}

export type SetupStep = "idle" | "engine" | "engine-quick" | "engine-manual" | "model" | "installing" | "done";

/** The page's one running model download. */
export interface PullState {
  model: string;
  stage: "pulling" | "verifying" | "finalizing" | "failed";
  completed?: number;
  total?: number;
  errorKind?: "disk_space";
}
