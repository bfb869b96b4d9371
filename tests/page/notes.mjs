// Records the text of every notification card the page adds, so a test can find a card that has
// already timed out by the time it looks (the machine may be slow).
export async function recordNotes(page) {
  await page.evaluate(() => {
    if (window.__notes) return;
    window.__notes = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node instanceof HTMLElement && node.classList.contains('notification')) {
            window.__notes.push({ text: node.textContent, type: [...node.classList].find((c) => c.startsWith('notification-')) });
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

/** Every notification recorded so far, as { text, type }. */
export const notes = (page) => page.evaluate(() => window.__notes);

/** Waits until a notification with this text (and, when given, type) has been shown. */
export function waitNote(page, text, type) {
  return page.waitForFunction(
    ([t, k]) => window.__notes.some((n) => n.text === t && (!k || n.type === `notification-${k}`)),
    [text, type],
    { timeout: 120_000 },
  );
}
