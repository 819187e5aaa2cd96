import { useFilesRules } from "../../files/useFilesRules";
import { useRuntimeRules } from "../../runtime/useRuntimeRules";
import { useSetupRules } from "../../runtime/useSetupRules";
import { useStoreSaving } from "../state/useStoreSaving";

/**
 * The features' reactions to state changes (saving, the runtime's and the wizard's rules, the
 * files' requeue). It draws nothing; a feature that reacts to its state adds its hook here.
 */
export function AppEffects() {
  useStoreSaving();
  useRuntimeRules();
  useSetupRules();
  useFilesRules();
  return null;
}
