// The page's clock beside the bench's, so a time taken in the page and one taken here can be subtracted.

/** Offset of the page's clock from this process's: page time minus local time, from the tightest round trip. */
export async function clockOffset(browser) {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < 30; i++) {
    const sent = performance.timeOrigin + performance.now();
    const pageTime = await browser.execute(() => performance.timeOrigin + performance.now());
    const received = performance.timeOrigin + performance.now();
    if (received - sent < best.rtt) best = { rtt: received - sent, offset: pageTime - (sent + received) / 2 };
  }
  return best;
}
