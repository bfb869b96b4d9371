// Injected at document start into the page: the global `__HOST__` (invoke, listen, the window handle)
// and the drag region. Commands travel as script messages answered by the host; events arrive through
// `__HOST_EVENT__`, which the host calls with an event name and a batch of payloads (and which returns a
// promise while a listener asks the host to wait), or, for one long line, through `__HOST_EVENT_PIECE__`.
//
// The host calls this function with its key, the page's origin and whether to count frames. The bridge
// exists only in the top frame of that origin; every message carries the key, which the host checks (a
// script message says nothing of the frame it came from, and other frames see the same channel).
//
// Counting frames (VELMORA_FRAME_STATS=1 in the host's environment, for benchmarks): the bridge runs an
// animation-frame loop and once a second logs, through `page_log`, how many frames the page ran.
((key, origin, countFrames) => {
  'use strict';
  if (window.__HOST__ || window.top !== window) return;
  if (`${location.protocol}//${location.host}` !== origin) return;
  const channel = window.webkit.messageHandlers.velmora;
  // Taken before any page script runs: a later change to the channel never sees the key.
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  const invoke = (cmd, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(`invalid args for command \`${cmd}\`: ${error && error.message}`);
    }
    return post({ cmd: String(cmd), args: text === undefined ? '{}' : text, key }).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject(`listen: the handler of \`${name}\` is not a function`);
    let set = listeners.get(name);
    if (!set) listeners.set(name, (set = new Set()));
    const entry = (message) => handler(message);
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  };

  // A listener may return a promise to say "no more for now": the batch's call then returns a promise
  // that settles when every such promise has, and the host sends the next batch only after that.
  const dispatch = (event, payloads) => {
    let holds = null;
    for (const payload of payloads) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const entry of [...set]) {
        try {
          const result = entry({ event, payload });
          if (result && typeof result.then === 'function') (holds || (holds = [])).push(result);
        } catch (error) {
          // Reported like any other script error, without stopping the other listeners or lines.
          setTimeout(() => {
            throw error;
          });
        }
      }
    }
    // Settles (never fails) once the listeners are ready; the host only waits for it.
    return holds && Promise.allSettled(holds).then(() => undefined);
  };

  // A long line comes in pieces, a call each, in order; the last one dispatches the whole line (parsed
  // first unless it is plain text). Pieces of a line whose first piece this page never saw (it loaded
  // while the line was on its way) are dropped.
  let pieces = [];
  let piecesOf = null;
  // `last` and `json` are 1 or 0.
  const piece = (event, serial, index, text, last, json) => {
    if (index === 0) {
      pieces = [];
      piecesOf = serial;
    } else if (serial !== piecesOf) {
      return undefined;
    }
    pieces.push(text);
    if (!last) return undefined;
    const whole = pieces.join('');
    pieces = [];
    piecesOf = null;
    return dispatch(event, [json ? JSON.parse(whole) : whole]);
  };

  const currentWindow = Object.freeze({
    label: 'main',
    minimize: () => invoke('window.minimize'),
    toggleMaximize: () => invoke('window.toggle_maximize'),
    close: () => invoke('window.close'),
    isMaximized: () => invoke('window.is_maximized'),
    startDragging: () => invoke('window.start_dragging'),
    onResized: (handler) => listen('window:resized', handler),
  });

  const host = Object.freeze({
    invoke,
    listen,
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen }),
    window: Object.freeze({ getCurrent: () => currentWindow, getCurrentWindow: () => currentWindow }),
  });
  Object.defineProperty(window, '__HOST__', { value: host, enumerable: true });
  Object.defineProperty(window, '__HOST_EVENT__', { value: dispatch });
  Object.defineProperty(window, '__HOST_EVENT_PIECE__', { value: piece });

  if (countFrames) {
    let frames = 0;
    let since = performance.now();
    const tick = (now) => {
      frames++;
      if (now - since >= 1000) {
        const rate = (frames * 1000) / (now - since);
        const message = `frame rate: ${rate.toFixed(1)} frames/s (${frames} frames in ${Math.round(now - since)} ms)`;
        invoke('page_log', { level: 'INFO', message }).catch(() => {});
        frames = 0;
        since = now;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // Drag region: the element that carries `data-host-drag-region` itself (not its children). Moving
  // with the primary button held starts a system move of the window; a double click toggles maximize.
  const isDragRegion = (target) => target instanceof Element && target.hasAttribute('data-host-drag-region');
  let armed = false;
  document.addEventListener('mousedown', (e) => {
    armed = e.button === 0 && isDragRegion(e.target);
  }, true);
  document.addEventListener('mousemove', (e) => {
    if (!armed) return;
    armed = false;
    if (e.buttons & 1) invoke('window.start_dragging').catch(() => {});
  }, true);
  document.addEventListener('mouseup', () => {
    armed = false;
  }, true);
  document.addEventListener('dblclick', (e) => {
    if (e.button === 0 && isDragRegion(e.target)) invoke('window.toggle_maximize').catch(() => {});
  }, true);
})
