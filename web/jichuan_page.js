// The game's page: held keys from the keyboard and the touch pad, the game
// module run in the page's terminal, and the offer to play again.
'use strict';

(() => {
  // The game's frame is 52 columns wide: the page shows those, centred.
  const terminal = openPageTerminal({ shownCols: 52 });

  // The movement keys by their place on the keyboard (the keys labelled W, A, S, D on a
  // QWERTY layout), as virtual-key codes.
  const keyCodes = { KeyW: 0x57, KeyA: 0x41, KeyS: 0x53, KeyD: 0x44 };
  const keys = holdKeys(keyCodes);
  drawWithWebglWhenIdle(terminal, keys);

  // The touch pad: a button held by a pointer is a held key.
  for (const button of document.querySelectorAll('#pad button')) {
    const vk = keyCodes[button.dataset.code];
    const release = (event) => keys.release(vk, event.timeStamp);
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      keys.press(vk, event.timeStamp);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  const won = document.getElementById('won');
  const again = document.getElementById('again');
  // The game writes to its standard output, which goes to the terminal as a terminal's would.
  const io = pageConsole(terminal, keys);
  createJichuan({ gongjvTerminal: io, stdout: io.stdoutByte }).then((module) => {
    window.jichuanModule = module;
    const play = () => {
      won.hidden = true;
      again.hidden = true;
      keys.releaseAll();  // a new game starts with no key held: none pressed before counts
      terminal.focus();
      module.ccall('jichuan_play', 'number', [], [], { async: true }).then(() => {
        won.hidden = false;
        again.hidden = false;
        again.focus();
      });
    };
    again.addEventListener('click', play);
    play();
  });
})();
