import type { StateCreator } from "zustand";
import type { AppState } from "./appStore";

/** One feature's part of the store: its state and the named actions that change it. */
export type AppSlice<T> = StateCreator<AppState, [], [], T>;

export type StoreSet = Parameters<AppSlice<unknown>>[0];

/** A new value, or a change of the previous one (the shape of React's state setters). */
export type Update<T> = T | ((previous: T) => T);

/**
 * The setter of one state key. Setting the value the key already holds notifies nobody, so a
 * change that changes nothing neither redraws nor saves.
 */
export function setterOf<K extends keyof AppState>(set: StoreSet, key: K): (next: Update<AppState[K]>) => void {
  return (next) =>
    set((state) => {
      const value =
        typeof next === "function" ? (next as (previous: AppState[K]) => AppState[K])(state[key]) : next;
      return Object.is(value, state[key]) ? state : ({ [key]: value } as Pick<AppState, K>);
    });
}
