import { invokeCommand, listenEvent } from "./bridge";

/** What the updater facility's check answers when a newer release exists. */
export interface UpdateRecord {
  version: string;
  date: string | null;
  body: string | null;
  /** Lets the facility find the release again for the install. */
  handle: number;
}

export type UpdateProgress =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Asks the updater facility for a newer release: the record, or null when there is none. */
export function checkForUpdate(): Promise<UpdateRecord | null> {
  return invokeCommand<UpdateRecord | null>("updater.check", {});
}

let channelCounter = 0;

/**
 * Downloads and installs the release in one step. Progress arrives on a channel of its own, an
 * event name used by this one call, subscribed before the call starts and dropped when it ends.
 */
export async function downloadAndInstall(
  update: UpdateRecord,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> {
  channelCounter += 1;
  const channel = `updater-progress-${channelCounter}`;
  const unlisten = await listenEvent<UpdateProgress>(channel, onProgress);
  try {
    await invokeCommand<null>("updater.download_and_install", { handle: update.handle, channel });
  } finally {
    unlisten();
  }
}
