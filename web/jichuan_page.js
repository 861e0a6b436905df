// The game's page: held keys from the keyboard and the touch pad, the game
// module run in the page's terminal, and the offer to play again.
'use strict';

(() => {
  const terminal = openPageTerminal();

  // The movement keys by their place on the keyboard (the keys labelled W, A, S, D on a
  // QWERTY layout), as virtual-key codes.
  const keyCodes = { KeyW: 0x57, KeyA: 0x41, KeyS: 0x53, KeyD: 0x44 };
  // The keys held now: from a key's press to its release, whatever the auto-repeat does.
  const held = new Set();
  // The keys pressed since the game last looked at them: a tap shorter than the time between
  // two looks still moves once.
  const pressed = new Set();
  const press = (vk) => {
    held.add(vk);
    pressed.add(vk);
  };
  const keyHeld = (vk) => pressed.delete(vk) || held.has(vk);

  // Listened for before the terminal's own handlers, which stop the events they take.
  window.addEventListener('keydown', (event) => {
    const vk = keyCodes[event.code];
    if (vk === undefined) return;
    event.preventDefault();
    if (!event.repeat) press(vk);
  }, true);
  window.addEventListener('keyup', (event) => {
    const vk = keyCodes[event.code];
    if (vk === undefined) return;
    event.preventDefault();
    held.delete(vk);
  }, true);
  // A page that loses the keyboard gets no releases: every key counts as released.
  const releaseAll = () => {
    held.clear();
    pressed.clear();
  };
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') releaseAll();
  });

  // The touch pad: a button held by a pointer is a held key.
  for (const button of document.querySelectorAll('#pad button')) {
    const vk = keyCodes[button.dataset.code];
    const release = () => held.delete(vk);
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      button.setPointerCapture(event.pointerId);
      press(vk);
    });
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('lostpointercapture', release);
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  const again = document.getElementById('again');
  createJichuan({
    jichuanKeyHeld: keyHeld,
    jichuanWrite: (bytes) => terminal.write(bytes),
  }).then((module) => {
    window.jichuanModule = module;
    const play = () => {
      again.hidden = true;
      terminal.focus();
      module.ccall('jichuan_play', 'number', [], [], { async: true }).then(() => {
        again.hidden = false;
        again.focus();
      });
    };
    again.addEventListener('click', play);
    play();
  });
})();
