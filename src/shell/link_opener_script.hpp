#pragma once

namespace tolvane::shell {

// Injected into the page: a click that would open a link in a new window (target "_blank", or any
// link with Ctrl or Shift held) on an http, https, mailto or tel address goes to the opener, which
// opens it with the desktop's default program when the opener scope allows it. Clicks the page
// already handled, other buttons and Meta or Alt clicks are left alone.
inline constexpr const char* LINK_OPENER_SCRIPT = R"js(
(() => {
  if (location.protocol !== "tolvane:") return;
  const external = /^(https?|mailto|tel):$/i;
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.tagName === "A");
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!external.test(url.protocol)) return;
    event.preventDefault();
    window.webkit.messageHandlers.tolvane.postMessage({ cmd: "opener.open_url", args: { url: url.href } });
  });
})();
)js";

} // namespace tolvane::shell
