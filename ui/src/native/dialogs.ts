import { invokeCommand } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

/** The system's file-open dialog; null when the user closes it without a choice. */
export function openFileDialog(options: {
  multiple: boolean;
  filters: DialogFilter[];
}): Promise<string | string[] | null> {
  return invokeCommand<string | string[] | null>("dialog.open", { ...options });
}

/** The system's save dialog; null when the user cancels. */
export function saveFileDialog(options: {
  title: string;
  defaultPath?: string;
  filters: DialogFilter[];
}): Promise<string | null> {
  return invokeCommand<string | null>("dialog.save", { ...options });
}
