import { invokeCommand } from "./bridge";

/** Joins path parts with the system's separator. */
export function joinPath(...parts: string[]): Promise<string> {
  return invokeCommand<string>("path.join", { paths: parts });
}

/** The folder that holds the given path. */
export function parentFolder(path: string): Promise<string> {
  return invokeCommand<string>("path.dirname", { path });
}
