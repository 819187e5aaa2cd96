import { invokeCommand } from "../../native/bridge";
import { newChatSession, type ChatSession } from "../sessions/chatSession";
import { builtInPresets, mergePresetsWithSeeds } from "../../chat/presets";
import { bringUpOllama, type BringUpResult } from "../../runtime/bringUp";
import { defaultQuickPickerIds, pickDefaultModel } from "../../runtime/catalog";
import type { GpuInfo } from "../../runtime/types";
import { SetupWizard } from "../lazyViews";
import type { AppState, AppStore } from "../store/appStore";
import { readDocumentsStore, readPresets, readSessions } from "./storeRecords";

export interface StartupServices {
  bringUpOllama: () => Promise<BringUpResult>;
  /** Fetches the setup wizard's code. */
  loadSetupWizard: () => Promise<void>;
  pickDefaultModel: (installed: string[]) => string;
  defaultQuickPickerIds: () => string[];
}

export const defaultStartupServices: StartupServices = {
  bringUpOllama: () => bringUpOllama(),
  loadSetupWizard: () => SetupWizard.preload(),
  pickDefaultModel: (installed) => pickDefaultModel(installed),
  defaultQuickPickerIds,
};

/** What the loads found, for the first-run reset and the default-model rule. */
interface Found {
  quickListNonEmpty: boolean;
  workspaceListNonEmpty: boolean;
  userContent: boolean;
}

const sessionHasMessages = (s: ChatSession) => s.messages.length > 0;

/**
 * The page's start-up: the four stores in order, then the model server. Only actions, cells and
 * savers of the store are used, and they never change, so one read of the state serves the whole run. Each
 * store's saving starts when its load attempt has ended, whether the load worked or not; the
 * loaded value (or the fallback) is then the first change and is written back once. A store whose
 * load failed is kept beside the file by its first save.
 */
export async function runStartup(store: AppStore, services: StartupServices): Promise<void> {
  const app = store.getState();
  const found: Found = { quickListNonEmpty: false, workspaceListNonEmpty: false, userContent: false };
  await loadQuickChats(app, found);
  await loadWorkspaceChats(app, found);
  await loadDocuments(app, found);
  await loadPresets(app);

  // The wizard may take the whole window once the bring-up has ended. Its code is fetched meanwhile
  // and the status waits for it, so the interface makes way only for a wizard that can be drawn: no
  // frame shows neither.
  const wizardCode = services.loadSetupWizard().catch(() => undefined);
  const bringUp = await services.bringUpOllama().catch((): BringUpResult => "unavailable");

  if (!found.quickListNonEmpty && !found.workspaceListNonEmpty && !found.userContent) {
    app.clearSetupComplete();
    app.setQuickPickerIds(services.defaultQuickPickerIds());
  }

  if (bringUp === "ready") await assignDefaultModel(app, services, found.userContent);
  await wizardCode;
  app.setOllamaStatus(bringUp);

  try {
    app.setSystemRamGb(await invokeCommand<number | null>("get_system_ram_gb"));
  } catch {
    // The figure stays unknown.
  }
  invokeCommand<GpuInfo>("get_gpu_info").then(app.setGpuInfo, () => undefined);
}

async function loadQuickChats(app: AppState, found: Found): Promise<void> {
  let sessions: ChatSession[] = [];
  let failed = false;
  try {
    sessions = readSessions(await invokeCommand<string>("load_chats"), false);
  } catch {
    failed = true;
  }
  found.quickListNonEmpty = sessions.length > 0;
  if (sessions.some(sessionHasMessages)) found.userContent = true;
  if (sessions.length === 0) sessions = [newChatSession()];
  app.storeSavers.quickChats.enable(failed);
  app.setQuickChats(sessions);
  app.setActiveQuickChatId(sessions[0].id);
}

async function loadWorkspaceChats(app: AppState, found: Found): Promise<void> {
  try {
    const sessions = readSessions(await invokeCommand<string>("load_workspace_chats"), true);
    found.workspaceListNonEmpty = sessions.length > 0;
    const content = sessions.some(
      (s) => sessionHasMessages(s) || s.workspaceBlocks!.length > 0 || s.files!.length > 0,
    );
    if (content) found.userContent = true;
    app.storeSavers.workspaceChats.enable();
    app.setWorkspaceChats(sessions);
    if (sessions.length > 0) app.setActiveWorkspaceId(sessions[0].id);
  } catch {
    app.storeSavers.workspaceChats.enable(true);
  }
}

async function loadDocuments(app: AppState, found: Found): Promise<void> {
  try {
    const store = readDocumentsStore(await invokeCommand<string>("load_documents"));
    if (store.documents.length > 0 || store.collectedItems.some((item) => !item.archived)) {
      found.userContent = true;
    }
    app.storeSavers.documents.enable();
    app.setDocumentsStore(store);
  } catch {
    app.storeSavers.documents.enable(true);
  }
}

async function loadPresets(app: AppState): Promise<void> {
  let stored: ReturnType<typeof readPresets> = null;
  let failed = false;
  try {
    stored = readPresets(await invokeCommand<string>("load_ai_edit_presets"));
  } catch {
    failed = true;
  }
  app.storeSavers.presets.enable(failed);
  app.setPresets(stored ? mergePresetsWithSeeds(stored) : builtInPresets.map((p) => ({ ...p })));
}

async function assignDefaultModel(
  app: AppState,
  services: StartupServices,
  userContent: boolean,
): Promise<void> {
  const model = await app.serverIsReady(services.pickDefaultModel);
  if (!model) return;
  // With no user content every session takes the default; otherwise only sessions without a model.
  const assign = (list: ChatSession[]) =>
    list.map((s) =>
      (userContent ? s.model === "" : s.model !== model) ? { ...s, model } : s,
    );
  app.setQuickChats(assign);
  app.setWorkspaceChats(assign);
}
