// Raises the page's notifications for the panels. Goes through the published `showNotification`
// until the notifications module can be imported directly.
export function showNotification(message: string, type: string, duration?: number): void {
  const fn = (globalThis as { showNotification?: (m: string, t: string, d?: number) => void }).showNotification;
  if (typeof fn === 'function') fn(message, type, duration);
  else console.log(`[${type}] ${message}`);
}
