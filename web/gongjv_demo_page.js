// The toolkit demo's page: the demo module run in the page's terminal, its
// pointer the terminal's mouse reports and its keys the page's; when it ends,
// the page says so and offers to run it again.
'use strict';

(() => {
  const terminal = openPageTerminal({ input: true });
  const keys = holdKeys(virtualKeyCodes());
  const io = pageConsole(terminal, keys);
  const ended = document.getElementById('ended');
  const again = document.getElementById('again');
  again.addEventListener('click', () => window.location.reload());
  const errors = [];
  createGongjvDemo({
    gongjvTerminal: io,
    stdout: io.stdoutByte,
    printErr: (line) => errors.push(line),
    onExit: (status) => {
      // The keys are the page's again (Tab moves the focus on, Enter and Space press a button),
      // the terminal's too.
      keys.stop();
      terminal.attachCustomKeyEventHandler(() => false);
      window.demoExitStatus = status;
      ended.textContent = status === 0 ? 'The demo has ended.'
                                       : `The demo stopped (status ${status}). ${errors.join(' ')}`;
      ended.hidden = false;
      again.hidden = false;
      again.focus();
    },
  }).then((module) => {
    window.demoModule = module;
    terminal.focus();
  });
})();
