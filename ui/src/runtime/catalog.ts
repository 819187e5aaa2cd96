import type { Hardware, HardwareFit } from "./types";

/** One model that the page offers to install; every field is fixed. */
export interface ModelCatalogEntry {
  id: string;
  label: string;
  role: string;
  tier: "light" | "balanced" | "capable";
  shortDescription: string;
  description: string;
  ramGb: number;
  hardwareNote: string;
  thinkSupported: boolean;
  visionSupported: boolean;
  translateSearchAvailable?: boolean;
  onboardingEligible: boolean;
  quickPickerEligible: boolean;
  settingsVisible: boolean;
  documentRecommended: boolean;
  quickChatRecommended: boolean;
}

/** The flags of a row, in the order of the catalog table. */
interface Flags {
  think: boolean;
  vision: boolean;
  translate: boolean;
  onboarding: boolean;
  documentRec: boolean;
  quickChatRec: boolean;
}

function entry(
  id: string,
  label: string,
  role: string,
  tier: ModelCatalogEntry["tier"],
  ramGb: number,
  flags: Flags,
  shortDescription: string,
  hardwareNote: string,
  description: string,
): ModelCatalogEntry {
  const row: ModelCatalogEntry = {
    id,
    label,
    role,
    tier,
    shortDescription,
    description,
    ramGb,
    hardwareNote,
    thinkSupported: flags.think,
    visionSupported: flags.vision,
    onboardingEligible: flags.onboarding,
    quickPickerEligible: flags.onboarding,
    settingsVisible: true,
    documentRecommended: flags.documentRec,
    quickChatRecommended: flags.quickChatRec,
  };
  if (flags.translate) row.translateSearchAvailable = true;
  return row;
}

const f = (
  think: boolean,
  vision: boolean,
  translate: boolean,
  onboarding: boolean,
  documentRec: boolean,
  quickChatRec: boolean,
): Flags => ({ think, vision, translate, onboarding, documentRec, quickChatRec });

/** The built-in catalog; its order is the "catalog order" every rule speaks of. */
export const MODEL_CATALOG: readonly ModelCatalogEntry[] = [
  entry("qwen3:8b", "Qwen 3 8B", "Recommended", "balanced", 8, f(true, false, true, true, true, true),
    "Best everyday choice for document Q&A, writing, and workspace tasks.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "Qwen 3 8B is the recommended everyday model for Tolvane Local. Best for document Q&A, writing, and general workspace tasks on 8 GB RAM machines. Supports thinking mode for more deliberate answers when needed."),
  entry("mistral-nemo:12b", "Mistral Nemo 12B", "Balanced", "capable", 12, f(false, false, true, true, true, true),
    "Strong balanced model for writing, summaries, and document work.",
    "Needs at least 12 GB RAM or 12 GB VRAM",
    "Mistral Nemo 12B is a strong balanced model for writing, summaries, and document work when you want more headroom than 8B models. Requires 12 GB RAM."),
  entry("gpt-oss:20b", "GPT OSS 20B", "Heavy", "capable", 12, f(false, false, true, true, true, true),
    "OpenAI open-weight model for heavier document analysis. Runs locally through Ollama.",
    "Needs at least 12 GB RAM or 12 GB VRAM",
    "GPT OSS 20B is an OpenAI open-weight model that runs locally through Ollama. Strong for demanding analysis and longer document work, but slower and best on stronger hardware. Requires 12 GB RAM."),
  entry("gemma4:e4b", "Gemma 4 E4B", "Fallback", "light", 4, f(false, false, false, false, false, true),
    "Light fallback for weaker machines and simple tasks.",
    "Needs at least 4 GB RAM",
    "Gemma 4 E4B is a light fallback for weaker machines and simple tasks. It is not recommended as the main document model when Qwen 3 8B, Mistral Nemo 12B, or GPT OSS 20B can run well."),
  entry("qwen2.5:14b-instruct", "Qwen 2.5 14B", "Heavy", "capable", 16, f(false, false, false, false, true, true),
    "High-quality alternative for demanding document and analysis tasks.",
    "Needs at least 16 GB RAM or 14 GB VRAM",
    "Qwen 2.5 14B delivers strong results for complex document work, detailed analysis, and long-form output. A heavy alternative to GPT OSS 20B when hardware allows 16 GB RAM."),
  entry("mistral:7b", "Mistral 7B", "Compact", "balanced", 8, f(false, false, false, false, true, true),
    "Compact alternative for everyday document work, writing, and general use.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "Mistral 7B is a compact alternative for document Q&A, writing, and general chat on 8 GB RAM machines. A reliable smaller-footprint option when you prefer it over the recommended Qwen 3 8B."),
  entry("gemma4:26b", "Gemma 4 26B", "Balanced", "capable", 16, f(false, false, false, false, true, true),
    "Balanced larger model for document work and general use.",
    "Needs at least 16 GB RAM or 16 GB VRAM",
    "Gemma 4 26B is a well-rounded capable model for document Q&A, summarisation, and general tasks. An option for users with 16 GB RAM who want a larger Gemma alternative."),
  entry("glm4:9b", "GLM4 9B", "Multilingual", "balanced", 8, f(false, false, false, false, true, true),
    "Multilingual model for document work, translation help, and general writing.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "GLM4 9B is a multilingual model for document work, translation help, and general writing across languages. A practical option for mixed-language workspace tasks. Requires 8 GB RAM."),
  entry("aya:8b", "Aya 8B", "Multilingual", "balanced", 8, f(false, false, false, false, true, true),
    "Multilingual model for simple document questions and cross-language writing.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "Aya 8B is a multilingual model for simple document questions and cross-language writing. Useful for lighter workspace tasks involving more than one language. Requires 8 GB RAM."),
  entry("qwen3-vl:8b", "Qwen 3 VL 8B", "Vision", "balanced", 8, f(true, true, false, false, true, true),
    "Vision-capable model. Can read images and visual documents.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "Qwen 3 VL 8B is a vision-language model that accepts image inputs alongside text. Useful for documents containing charts, diagrams, or scanned pages. Requires 8 GB RAM."),
  entry("deepseek-r1:8b", "DeepSeek R1 8B", "Reasoning", "balanced", 8, f(true, false, false, false, true, true),
    "Reasoning-focused model with extended step-by-step thinking.",
    "Needs at least 8 GB RAM or 8 GB VRAM",
    "DeepSeek R1 8B is built for deliberate reasoning tasks. It thinks through problems step-by-step before answering — useful for analysis, structured decisions, and complex document questions. Requires 8 GB RAM."),
  entry("gemma4:31b", "Gemma 4 31B", "Capable", "capable", 20, f(false, false, false, false, true, false),
    "High-capability model for complex and lengthy document work.",
    "Needs at least 20 GB RAM or 20 GB VRAM",
    "Gemma 4 31B offers strong quality for demanding document tasks and long-form generation. Requires 20 GB RAM. Not in the quick picker by default — install and switch to it from here."),
  entry("qwen3.5:27b", "Qwen 3.5 27B", "Heavy", "capable", 16, f(true, false, false, false, true, false),
    "Large capable model for high-quality document and analysis work.",
    "Needs at least 16 GB RAM or 16 GB VRAM",
    "Qwen 3.5 27B provides high output quality for complex document analysis and detailed writing. Requires 16 GB RAM. Not in the default quick picker — install and switch from here if needed."),
  entry("qwen3-coder:30b", "Qwen 3 Coder 30B", "Structured", "capable", 20, f(true, false, false, false, true, false),
    "Structured writing model for detailed documents and precise output.",
    "Needs at least 20 GB RAM or 20 GB VRAM",
    "Qwen 3 Coder 30B is optimised for structured, precise output — useful for document drafts that need consistent formatting and careful detail. Requires 20 GB RAM."),
  entry("qwen3-vl:4b", "Qwen 3 VL 4B", "Vision Light", "light", 4, f(true, true, false, false, false, true),
    "Lightweight vision model for low-RAM machines.",
    "Needs at least 4 GB RAM",
    "Qwen 3 VL 4B is a small vision-language model for machines with limited RAM. Can accept image inputs but quality is lower than the 8B variant. Requires 4 GB RAM."),
  entry("qwen3.5:4b", "Qwen 3.5 4B", "Small", "light", 4, f(true, false, false, false, false, true),
    "Limited small model for very constrained hardware. Not a primary document model.",
    "Needs at least 4 GB RAM",
    "Qwen 3.5 4B is a small model for machines with very limited RAM. Suitable for simple chat. Not well suited for document-heavy work — use a larger model when hardware allows."),
  entry("gemma4:e2b", "Gemma 4 E2B", "Minimal", "light", 2, f(false, false, false, false, false, false),
    "Very small model. Extremely limited for document work.",
    "Needs at least 2 GB RAM",
    "Gemma 4 E2B is a 2B efficient model. Too small for reliable document work. Only useful on extremely constrained hardware as a last resort."),
  entry("qwen3-vl:30b", "Qwen 3 VL 30B", "Vision Heavy", "capable", 20, f(true, true, false, false, false, false),
    "Large vision model. High RAM requirement, not a default pick.",
    "Needs at least 20 GB RAM or 20 GB VRAM",
    "Qwen 3 VL 30B is a large vision-language model. High output quality for visual documents but requires 20 GB RAM. Not surfaced as a default — install from here if specifically needed."),
  entry("gpt-oss:120b", "GPT OSS 120B", "Very Heavy", "capable", 80, f(false, false, false, false, false, false),
    "Extremely large model. Requires very high-end hardware.",
    "Needs at least 80 GB RAM or equivalent VRAM",
    "GPT OSS 120B is an extremely large model requiring 80+ GB RAM. Not suitable for most consumer hardware. Only viable on high-end workstations with large VRAM."),
];

const byId = new Map(MODEL_CATALOG.map((row) => [row.id, row]));

/** Ids of every row of the catalog, whatever their visibility flags. */
export const catalogIds: readonly string[] = MODEL_CATALOG.map((row) => row.id);

export function catalogEntry(id: string): ModelCatalogEntry | undefined {
  return byId.get(id);
}

export const onboardingModels = MODEL_CATALOG.filter((row) => row.onboardingEligible);
export const quickPickerEligibleModels = MODEL_CATALOG.filter((row) => row.quickPickerEligible);
export const libraryModels = MODEL_CATALOG.filter((row) => row.settingsVisible);
export const libraryMainIds = ["qwen3:8b", "qwen2.5:14b-instruct", "gemma4:e4b", "gpt-oss:20b", "mistral-nemo:12b"];
export const libraryAdvancedIds = [
  "mistral:7b", "gemma4:26b", "glm4:9b", "aya:8b", "qwen3-vl:8b", "deepseek-r1:8b", "gemma4:31b",
  "qwen3.5:27b", "qwen3-coder:30b", "qwen3-vl:4b", "qwen3.5:4b", "gemma4:e2b", "qwen3-vl:30b", "gpt-oss:120b",
];

export const QUICK_PICKER_MAX = 6;

export function defaultQuickPickerIds(): string[] {
  return quickPickerEligibleModels.map((row) => row.id);
}

const eligibleIds = new Set(
  MODEL_CATALOG.filter((row) => row.onboardingEligible || row.quickPickerEligible).map((row) => row.id),
);

/**
 * Judges a memory need against the machine. Only known GPU memory can give "recommended"; without a GPU
 * a model needs twice its size in RAM to be judged "may_be_slower".
 */
export function modelFit(needGb: number, hardware: Hardware): HardwareFit {
  const vram = hardware.gpuInfo?.vram_gb ?? null;
  const hasGpu = hardware.gpuInfo?.has_gpu ?? false;
  const ram = hardware.systemRamGb;
  if (vram !== null) {
    if (vram >= needGb) return "recommended";
    return ram !== null && ram >= needGb ? "may_be_slower" : "not_recommended";
  }
  if (ram === null) return "unknown";
  const ramNeed = hasGpu ? needGb : 2 * needGb;
  return ram >= ramNeed ? "may_be_slower" : "not_recommended";
}

/** The installed names that are onboarding- or quick-picker-eligible catalog ids, each once, in list order. */
export function eligibleInstalledModels(installed: readonly string[]): string[] {
  return [...new Set(installed.filter((name) => eligibleIds.has(name)))];
}

function firstByFit(rows: readonly ModelCatalogEntry[], hardware: Hardware): ModelCatalogEntry | undefined {
  return (
    rows.find((row) => modelFit(row.ramGb, hardware) === "recommended") ??
    rows.find((row) => modelFit(row.ramGb, hardware) === "may_be_slower") ??
    rows[0]
  );
}

const unknownHardware: Hardware = { systemRamGb: null, gpuInfo: null };

/**
 * The model a session gets after start-up or a retry: "" when no eligible model is installed. The
 * start-up asks before the memory figures are known, so every fit is "unknown" there.
 */
export function pickDefaultModel(installed: readonly string[], hardware: Hardware = unknownHardware): string {
  const eligible = new Set(eligibleInstalledModels(installed));
  if (eligible.size === 0) return "";
  const among = (rows: readonly ModelCatalogEntry[]) => rows.filter((row) => eligible.has(row.id));
  const pick =
    firstByFit(among(onboardingModels), hardware) ??
    among(quickPickerEligibleModels)[0] ??
    among(MODEL_CATALOG)[0];
  return pick?.id ?? "";
}

/** The onboarding model that the setup wizard suggests. */
export function suggestSetupModel(installed: readonly string[], hardware: Hardware): string {
  const names = new Set(installed);
  const isInstalled = (row: ModelCatalogEntry) => names.has(row.id);
  const fit = (row: ModelCatalogEntry) => modelFit(row.ramGb, hardware);
  const rules: ((row: ModelCatalogEntry) => boolean)[] = [
    (row) => isInstalled(row) && fit(row) === "recommended",
    (row) => isInstalled(row) && fit(row) === "may_be_slower",
    isInstalled,
    (row) => fit(row) === "recommended",
    (row) => fit(row) === "may_be_slower",
  ];
  for (const rule of rules) {
    const found = onboardingModels.find(rule);
    if (found) return found.id;
  }
  return onboardingModels[0].id;
}

/** Reads a stored quick picker list: catalog ids only, each once, at most six; else the default list. */
export function sanitizeQuickPicker(value: unknown): string[] {
  const taken: string[] = [];
  if (Array.isArray(value)) {
    for (const item of value) {
      if (taken.length >= QUICK_PICKER_MAX) break;
      if (typeof item === "string" && byId.has(item) && !taken.includes(item)) taken.push(item);
    }
  }
  return taken.length > 0 ? taken : defaultQuickPickerIds();
}

/**
 * The model that replaces a session's model which is no longer installed: the first installed id of the
 * quick picker list, else the first installed library model, else none.
 */
export function replacementModel(installed: readonly string[], quickPickerIds: readonly string[]): string {
  const names = new Set(installed);
  const inLibrary = new Set(libraryModels.map((row) => row.id));
  return (
    quickPickerIds.find((id) => names.has(id) && inLibrary.has(id)) ??
    libraryModels.find((row) => names.has(row.id))?.id ??
    ""
  );
}

/** The parameter size written in a label ("Qwen 2.5 14B" → 14, "Gemma 4 E4B" → 4), or null. */
export function labelParameterSize(label: string): number | null {
  const match = /(\d+(?:\.\d+)?)\s*[Bb]\b/.exec(label);
  return match ? Number(match[1]) : null;
}

/** The model picker's rows: installed first, then smaller models first, then catalog order. */
export function pickerOrder(quickPickerIds: readonly string[], installed: readonly string[]): ModelCatalogEntry[] {
  const names = new Set(installed);
  const listed = new Set(quickPickerIds);
  const size = (row: ModelCatalogEntry) => labelParameterSize(row.label) ?? row.ramGb;
  return MODEL_CATALOG.map((row, index) => ({ row, index }))
    .filter(({ row }) => listed.has(row.id))
    .sort(
      (a, b) =>
        Number(names.has(b.row.id)) - Number(names.has(a.row.id)) || size(a.row) - size(b.row) || a.index - b.index,
    )
    .map(({ row }) => row);
}

/** The text of a fit judgement; "unknown" shows nothing. */
export function fitLabel(fit: HardwareFit): string | null {
  switch (fit) {
    case "recommended":
      return "Runs well";
    case "may_be_slower":
      return "May be slower";
    case "not_recommended":
      return "May not work well";
    default:
      return null;
  }
}
