// The terminal of a page: an 80 x 27 xterm.js Terminal in #screen, its font
// scaled to fill the window and kept so on resize, drawn by its DOM renderer and, where the page
// asks for it (drawWithWebglWhenIdle), with WebGL once the page is idle, exposed as window.terminal;
// and the console a module sees in it (Module.gongjvTerminal): the terminal's
// output, the keys held on the page and the pointer reports the terminal sends.
'use strict';

// Creates the page's terminal and returns it. With `input`, the terminal sends
// what it reports (the pointer, once a program turns mouse reporting on). `shownCols`: how many
// columns, from the left, the page shows (a program that never writes past them leaves the
// rest blank); the font is the largest that fits them and the rows in the room around.
function openPageTerminal({ input = false, shownCols = 80 } = {}) {
  const cols = 80;
  const rows = 27;
  const base = 16;  // the font size the cell is measured at
  const fontFamily = '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "DejaVu Sans Mono", monospace';
  const holder = document.getElementById('screen');
  const room = holder.closest('#room');

  // The font as the terminal measures it: a 'W' of the size, its width and the font's height.
  const measure = (typeof OffscreenCanvas === 'undefined' ? document.createElement('canvas')
    : new OffscreenCanvas(1, 1)).getContext('2d');
  const metrics = (size) => {
    measure.font = `${size}px ${fontFamily}`;
    return measure.measureText('W');
  };
  const deviceWidth = (size) => metrics(size).width * (window.devicePixelRatio || 1);
  // The largest font size up to `size` whose characters are a whole number of device pixels wide
  // (or a hair over), as the terminal measures them: the WebGL renderer lays cells out that
  // wide, cut to whole device pixels, and the DOM renderer as wide as they are, so at such a size
  // both lay the screen out alike and a change of renderer moves nothing. A page that keeps the
  // DOM renderer keeps its size.
  // Only a page that carries the WebGL renderer changes renderers (drawWithWebglWhenIdle).
  const changesRenderer = typeof WebglAddon !== 'undefined' || document.getElementById('webgl-js') !== null;
  const wholeDevicePixels = (size) => {
    if (!changesRenderer) return size;
    const whole = Math.floor(deviceWidth(size) + 1e-6);
    if (whole < 1) return size;
    let fitted = size;
    for (let i = 0; i < 3; ++i) {
      const width = deviceWidth(fitted);
      if (Math.floor(width) === whole && width - whole < 0.01) break;
      fitted *= (whole + 0.001) / width;
    }
    return fitted;
  };

  // The shown screen's size at the base font, as the terminal lays it out (a cell as wide as the
  // 'W' and as high as the font, in whole device pixels), known before the terminal opens: it
  // opens at its size, and its characters are measured and laid out once. The size at any font
  // follows: both scale together.
  let measured = null;
  const measureBase = () => {
    const dpr = window.devicePixelRatio || 1;
    const w = metrics(base);
    const height = w.fontBoundingBoxAscent + w.fontBoundingBoxDescent;
    measured = w.width > 0 && height > 0
      ? { width: w.width * shownCols, height: (Math.ceil(height * dpr) / dpr) * rows, dpr } : null;
  };
  // The font size for the room around: the largest whose shown columns and rows fit.
  const fontSize = () => {
    if (measured?.dpr !== (window.devicePixelRatio || 1)) measureBase();
    if (measured === null) return base;
    const box = room.getBoundingClientRect();
    // A little room is kept: cell sizes round to whole pixels at some font sizes.
    const scale = 0.97 * Math.min(box.width / measured.width, box.height / measured.height);
    if (!(scale > 0)) return base;
    return wholeDevicePixels(Math.max(6, Math.floor(base * scale * 10) / 10));
  };

  const terminal = new Terminal({
    cols,
    rows,
    fontSize: fontSize(),
    fontFamily,
    scrollback: 0,
    convertEol: true,  // a line feed also returns the carriage, as a terminal's output processing does
    disableStdin: !input,
    cursorBlink: false,
    theme: { background: '#000000' },
  });
  terminal.open(holder);
  window.terminal = terminal;
  window.terminalRenderer = 'dom';

  // The shown columns: the holder clips the screen to them, whatever its size.
  const screen = holder.querySelector('.xterm-screen');
  const clip = () => {
    const box = screen.getBoundingClientRect();
    holder.style.width = `${(box.width * shownCols) / cols}px`;
    holder.style.height = `${box.height}px`;
  };
  new ResizeObserver(clip).observe(screen);
  window.addEventListener('resize', () => {
    const size = fontSize();
    if (terminal.options.fontSize !== size) terminal.options.fontSize = size;
    clip();
  });
  return terminal;
}

// Draws the terminal with WebGL, where the page carries the WebGL renderer (WebglAddon) and the
// browser gives a WebGL2 context, once the page has shown its first frame and then stayed idle,
// with no key held (`keys`, from holdKeys), for kQuietMs. The DOM renderer draws the first frames,
// so they come as soon as the page has started, and a walk begun at the first frame is not held up
// by the renderer's start (a context, its shaders, the glyphs' atlas: a long task on a slow
// machine). Both renderers lay the cells out alike: the switch moves nothing on screen.
// A page that carries the renderer packed for later (a script with the id webgl-js,
// unpack_page.js) runs it then.
function drawWithWebglWhenIdle(terminal, keys) {
  const packed = document.getElementById('webgl-js');
  if (typeof WebglAddon === 'undefined' && !packed) return;
  const kQuietMs = 1000;
  const whenIdle = window.requestIdleCallback ?? ((callback) => setTimeout(callback, 0));
  let shown = 0;  // when the first frame was drawn
  const quietMs = () => Math.min(keys.quietMs(), performance.now() - shown);
  const attempt = () => {
    const quiet = quietMs();
    if (quiet < kQuietMs) {
      setTimeout(attempt, kQuietMs - quiet);
      return;
    }
    whenIdle(() => {
      if (quietMs() < kQuietMs) {
        attempt();
      } else if (typeof WebglAddon === 'undefined') {
        runPackedScript('webgl-js').then(attempt);  // then once more when quiet and idle
      } else {
        drawWithWebgl(terminal);
      }
    }, { timeout: 1000 });
  };
  const parsed = terminal.onWriteParsed(() => {
    parsed.dispose();
    const rendered = terminal.onRender(() => {
      rendered.dispose();
      shown = performance.now();
      attempt();
    });
  });
}

// Draws the terminal with WebGL where the page carries the WebGL renderer (WebglAddon) and the
// browser gives a WebGL2 context; otherwise, and from the moment the context is lost for good,
// the terminal's own DOM renderer draws it. Both show the same buffer: only the drawing differs.
// window.terminalRenderer names the renderer drawing now: 'webgl' or 'dom'.
function drawWithWebgl(terminal) {
  window.terminalRenderer = 'dom';
  if (typeof WebglAddon === 'undefined') return;
  let addon;
  try {
    addon = new WebglAddon.WebglAddon();
    terminal.loadAddon(addon);  // throws where there is no WebGL2
  } catch {
    try {
      addon?.dispose();
    } catch {
      // Half activated: the DOM renderer is still the terminal's.
    }
    return;
  }
  window.terminalRenderer = 'webgl';
  // A lost context that the browser does not give back: the DOM renderer takes over.
  addon.onContextLoss(() => {
    addon.dispose();
    window.terminalRenderer = 'dom';
  });
}

// Virtual-key codes of the keys a page passes on, by their place on the keyboard (event.code):
// the letters as labelled on a QWERTY layout, the digits, and a few named keys.
function virtualKeyCodes() {
  const codes = { Escape: 0x1b, Enter: 0x0d, Space: 0x20, Backspace: 0x08, Tab: 0x09,
                  ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28 };
  for (let c = 0x41; c <= 0x5a; ++c) codes[`Key${String.fromCharCode(c)}`] = c;
  for (let d = 0; d <= 9; ++d) codes[`Digit${d}`] = 0x30 + d;
  return codes;
}

// Held keys of the page: a key is held from its press to its release, whatever the auto-repeat
// does; a press the program has not yet looked at counts once, so a tap shorter than the time
// between two looks still acts. Leaving the page (a blur, a hidden tab) releases every key.
// `keyCodes` maps event.code to virtual-key codes. Keys aimed at a control of the page (a button,
// a field) are the control's; once the program ended (`stop()`) every key is the page's again.
// `quietMs()` tells how long no key has been held (0 while one is); `changedMs()` when a key was
// last pressed or released, in performance.now() ms: when the event came (its timeStamp), which on
// a busy page is before its handler runs. `press` and `release` take that time (the default: now).
// Returns { keyHeld(vk), press(vk, at), release(vk, at), releaseAll(), stop(), quietMs(), changedMs() }.
function holdKeys(keyCodes) {
  const held = new Set();
  const pressed = new Set();
  let listening = true;
  let lastHeld = -Infinity;  // when a key was last held, in performance.now() ms
  let changed = 0;  // when a key was last pressed or released, in performance.now() ms
  const press = (vk, at = performance.now()) => {
    if (!held.has(vk)) changed = at;
    held.add(vk);
    pressed.add(vk);
  };
  const release = (vk, at = performance.now()) => {
    if (!held.delete(vk)) return;
    lastHeld = performance.now();
    changed = at;
  };
  const ours = (event) => listening && keyCodes[event.code] !== undefined &&
    !(event.target instanceof Element &&
      event.target.closest('button, input, select, a, textarea:not(.xterm-helper-textarea)'));
  // Listened for before the terminal's own handlers, which stop the events they take.
  window.addEventListener('keydown', (event) => {
    if (!ours(event)) return;
    event.preventDefault();
    if (!event.repeat) press(keyCodes[event.code], event.timeStamp);
  }, true);
  window.addEventListener('keyup', (event) => {
    // A release always counts: its press may have been the program's.
    const vk = keyCodes[event.code];
    if (vk === undefined) return;
    if (ours(event)) event.preventDefault();
    release(vk, event.timeStamp);
  }, true);
  const releaseAll = () => {
    if (held.size > 0) {
      lastHeld = performance.now();
      changed = lastHeld;
    }
    held.clear();
    pressed.clear();
  };
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') releaseAll();
  });
  const stop = () => {
    listening = false;
    releaseAll();
  };
  const quietMs = () => (held.size > 0 ? 0 : performance.now() - lastHeld);
  return { keyHeld: (vk) => pressed.delete(vk) || held.has(vk), press, release, releaseAll, stop, quietMs,
           changedMs: () => changed };
}

// The console a module sees (Module.gongjvTerminal): `write(bytes)` to the terminal;
// `stdoutBytes(bytes)`, each write of the module's standard output as a whole (the module's
// terminal layer hands its output over so once it opens), and `stdoutByte(byte)` for the bytes it
// writes before that one by one (Module.stdout): both kept in order with the writes and handed to
// the terminal in one write per turn of the page's event loop; `keyHeld(vk)`;
// `keysChangedMs()`, when a key was last pressed or released (performance.now() ms);
// `takeInput(max)`, the pointer reports the terminal sent since, at most `max` bytes of whole
// reports; `size()`, [rows, columns, width, height] of the screen in CSS pixels.
function pageConsole(terminal, keys) {
  let output = new Uint8Array(1 << 16);
  let used = 0;
  const flush = () => {
    if (used === 0) return;
    const bytes = output.slice(0, used);
    used = 0;
    terminal.write(bytes);
  };
  // Output taken, copied: a write's bytes are the module's memory, which it reuses.
  const take = (bytes) => {
    if (bytes.length === 0) return;
    if (used === 0) queueMicrotask(flush);
    if (used + bytes.length > output.length) {
      const more = new Uint8Array(2 ** Math.ceil(Math.log2(used + bytes.length)));
      more.set(output.subarray(0, used));
      output = more;
    }
    output.set(bytes, used);
    used += bytes.length;
  };
  // The screen's box, measured (a layout) only when asked for after it changed size.
  const screen = terminal.element.querySelector('.xterm-screen');
  let box = null;
  const forget = () => { box = null; };
  new ResizeObserver(forget).observe(screen);
  window.addEventListener('resize', forget);
  let input = [];
  // Only SGR mouse reports reach the program; the keys come from keydown and keyup.
  terminal.onData((data) => {
    if (data.startsWith('\x1b[<')) input.push(...new TextEncoder().encode(data));
  });
  return {
    write(bytes) {
      flush();
      terminal.write(bytes);
    },
    stdoutBytes: take,
    stdoutByte: (byte) => take([byte]),
    keyHeld: keys.keyHeld,
    keysChangedMs: keys.changedMs,
    takeInput(max) {
      // Whole reports only: the cut falls after a report's final byte.
      let end = Math.min(max, input.length);
      if (end < input.length) {
        while (end > 0 && input[end - 1] !== 0x4d && input[end - 1] !== 0x6d) --end;
      }
      const bytes = Uint8Array.from(input.slice(0, end));
      input = input.slice(end);
      return bytes;
    },
    size() {
      box ??= screen.getBoundingClientRect();
      return [terminal.rows, terminal.cols, Math.round(box.width), Math.round(box.height)];
    },
  };
}
