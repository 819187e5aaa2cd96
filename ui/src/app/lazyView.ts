import { createElement, useEffect, useState, type ComponentType, type ReactElement } from "react";

/** A view whose code is fetched the first time it is shown, not with the page. */
export interface LazyView<P extends object> {
  (props: P): ReactElement | null;
  /** Fetches the code now; later renders then draw the view at once. */
  preload(): Promise<void>;
}

/**
 * Until its code has arrived the view draws nothing; then it draws as the view itself would. After
 * that first fetch every later showing draws in the same render, like any other view.
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then((view) => {
      loaded = view;
    }));

  function View(props: P) {
    const [, setArrived] = useState(false);
    useEffect(() => {
      if (!loaded) void preload().then(() => setArrived(true));
    }, []);
    return loaded ? createElement(loaded, props) : null;
  }
  return Object.assign(View, { preload });
}
