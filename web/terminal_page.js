// The terminal of a page: an 80 x 27 xterm.js Terminal in #screen, its font
// scaled to fill the window and kept so on resize, exposed as window.terminal.
'use strict';

// Creates the page's terminal and returns it.
function openPageTerminal() {
  const cols = 80;
  const rows = 27;
  const base = 16;  // the font size the cell is measured at
  const terminal = new Terminal({
    cols,
    rows,
    fontSize: base,
    fontFamily: '"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono", "DejaVu Sans Mono", monospace',
    scrollback: 0,
    convertEol: true,  // a line feed also returns the carriage, as a terminal's output processing does
    disableStdin: true,
    cursorBlink: false,
    theme: { background: '#000000' },
  });
  const holder = document.getElementById('screen');
  terminal.open(holder);
  window.terminal = terminal;

  // The screen's size at the base font gives the size at any font: both scale together.
  let measured = null;
  const fit = () => {
    const screen = holder.querySelector('.xterm-screen');
    if (!screen) return;
    if (measured === null) {
      terminal.options.fontSize = base;
      const box = screen.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) return;
      measured = { width: box.width, height: box.height };
    }
    const room = holder.parentElement.getBoundingClientRect();
    // A little room is kept: cell sizes round to whole pixels at some font sizes.
    const scale = 0.97 * Math.min(room.width / measured.width, room.height / measured.height);
    const size = Math.max(6, Math.floor(base * scale * 10) / 10);
    if (terminal.options.fontSize !== size) terminal.options.fontSize = size;
  };
  fit();
  window.addEventListener('resize', fit);
  return terminal;
}
