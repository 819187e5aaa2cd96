import {
  MODEL_CATALOG,
  eligibleInstalledModels,
  labelParameterSize,
  libraryAdvancedIds,
  libraryMainIds,
  modelFit,
  pickDefaultModel,
  pickerOrder,
  replacementModel,
  sanitizeQuickPicker,
  suggestSetupModel,
} from "./catalog";
import type { Hardware } from "./types";

const unknown: Hardware = { systemRamGb: null, gpuInfo: null };
const ram16: Hardware = { systemRamGb: 16, gpuInfo: null };
const ram16gpu8: Hardware = { systemRamGb: 16, gpuInfo: { has_gpu: true, vram_gb: 8 } };
const ram16gpuNoFigure: Hardware = { systemRamGb: 16, gpuInfo: { has_gpu: true, vram_gb: null } };
const ram32noGpu: Hardware = { systemRamGb: 32, gpuInfo: { has_gpu: false, vram_gb: null } };
const vramOnly: Hardware = { systemRamGb: null, gpuInfo: { has_gpu: true, vram_gb: 8 } };

test("catalog holds 19 unique ids, and the library groups cover each exactly once", () => {
  const ids = MODEL_CATALOG.map((row) => row.id);
  expect(ids).toHaveLength(19);
  expect(new Set(ids).size).toBe(19);
  expect([...libraryMainIds, ...libraryAdvancedIds].sort()).toEqual([...ids].sort());
  expect(MODEL_CATALOG.filter((row) => row.onboardingEligible).map((row) => row.id)).toEqual([
    "qwen3:8b",
    "mistral-nemo:12b",
    "gpt-oss:20b",
  ]);
  expect(MODEL_CATALOG.filter((row) => row.translateSearchAvailable).map((row) => row.id)).toEqual([
    "qwen3:8b",
    "mistral-nemo:12b",
    "gpt-oss:20b",
  ]);
  expect(MODEL_CATALOG.filter((row) => row.thinkSupported)).toHaveLength(8);
});

test.each([
  ["RAM 16, GPU unknown yet", ram16, [[8, "may_be_slower"], [12, "not_recommended"], [2, "may_be_slower"]]],
  ["RAM 16 and 8 GB of GPU memory", ram16gpu8, [[8, "recommended"], [12, "may_be_slower"], [16, "may_be_slower"], [20, "not_recommended"]]],
  ["GPU without a memory figure", ram16gpuNoFigure, [[12, "may_be_slower"], [16, "may_be_slower"], [20, "not_recommended"]]],
  ["no GPU needs twice the RAM", ram32noGpu, [[16, "may_be_slower"], [20, "not_recommended"]]],
  ["nothing known", unknown, [[2, "unknown"], [80, "unknown"]]],
  ["GPU memory known, RAM unknown", vramOnly, [[8, "recommended"], [12, "not_recommended"]]],
] as const)("fit grade: %s", (_name, hardware, cases) => {
  for (const [need, fit] of cases) expect([need, modelFit(need, hardware)]).toEqual([need, fit]);
});

test.each([
  ["nothing eligible installed", ["gemma4:e4b", "llama3:8b"], unknown, ""],
  ["a longer tag is another model", ["qwen3:8b-q4"], unknown, ""],
  ["unknown fit falls to catalog order", ["gpt-oss:20b", "mistral-nemo:12b"], unknown, "mistral-nemo:12b"],
  ["a recommended model beats catalog order", ["qwen3:8b", "gpt-oss:20b"], { systemRamGb: 16, gpuInfo: { has_gpu: true, vram_gb: 12 } }, "qwen3:8b"],
  ["may-be-slower beats a model that does not fit", ["mistral-nemo:12b", "qwen3:8b"], ram16, "qwen3:8b"],
  ["nothing fits: first installed onboarding model", ["gpt-oss:20b", "mistral-nemo:12b"], { systemRamGb: 4, gpuInfo: null }, "mistral-nemo:12b"],
] as const)("pickDefaultModel: %s", (_name, installed, hardware, expected) => {
  expect(pickDefaultModel(installed, hardware)).toBe(expected);
});

test("eligibleInstalledModels keeps list order and drops repeats", () => {
  expect(eligibleInstalledModels(["gpt-oss:20b", "aya:8b", "qwen3:8b", "gpt-oss:20b"])).toEqual(["gpt-oss:20b", "qwen3:8b"]);
});

test.each([
  ["nothing installed, nothing known: qwen3:8b", [], unknown, "qwen3:8b"],
  ["installed and recommended wins", ["gpt-oss:20b", "qwen3:8b"], { systemRamGb: 64, gpuInfo: { has_gpu: true, vram_gb: 12 } }, "qwen3:8b"],
  ["installed beats a better fit that is not installed", ["gpt-oss:20b"], ram16gpu8, "gpt-oss:20b"],
  ["not installed: the recommended one", [], { systemRamGb: 8, gpuInfo: { has_gpu: true, vram_gb: 12 } }, "qwen3:8b"],
  ["not installed: may be slower", [], { systemRamGb: 24, gpuInfo: { has_gpu: false, vram_gb: null } }, "qwen3:8b"],
] as const)("suggestSetupModel: %s", (_name, installed, hardware, expected) => {
  expect(suggestSetupModel(installed, hardware)).toBe(expected);
});

test.each([
  ["junk entries and repeats are dropped", ["gpt-oss:20b", "not-a-model", "gpt-oss:20b", 5], ["gpt-oss:20b"]],
  ["eight ids keep the first six", MODEL_CATALOG.slice(0, 8).map((row) => row.id), MODEL_CATALOG.slice(0, 6).map((row) => row.id)],
  ["a list of nothing usable gives the default", [1, null, "x"], ["qwen3:8b", "mistral-nemo:12b", "gpt-oss:20b"]],
  ["no list gives the default", { a: 1 }, ["qwen3:8b", "mistral-nemo:12b", "gpt-oss:20b"]],
] as const)("sanitizeQuickPicker: %s", (_name, stored, expected) => {
  expect(sanitizeQuickPicker(stored)).toEqual(expected);
});

test("replacementModel prefers the quick picker list, then any installed library model, then none", () => {
  expect(replacementModel(["gemma4:e4b", "gpt-oss:20b"], ["qwen3:8b", "gpt-oss:20b"])).toBe("gpt-oss:20b");
  expect(replacementModel(["llama3:8b", "gemma4:e4b"], ["qwen3:8b"])).toBe("gemma4:e4b");
  expect(replacementModel(["llama3:8b"], ["qwen3:8b"])).toBe("");
});

test("pickerOrder puts installed models first, then smaller ones, ignoring ids outside the list", () => {
  const rows = pickerOrder(["gpt-oss:20b", "qwen3:8b", "gemma4:e2b"], ["gpt-oss:20b", "aya:8b"]);
  expect(rows.map((row) => row.id)).toEqual(["gpt-oss:20b", "gemma4:e2b", "qwen3:8b"]);
});

test.each([
  ["Qwen 2.5 14B", 14],
  ["Gemma 4 E4B", 4],
  ["GPT OSS 120B", 120],
  ["Qwen 3.5 4B", 4],
  ["Nameless", null],
] as const)("labelParameterSize(%s)", (label, size) => {
  expect(labelParameterSize(label)).toBe(size);
});
