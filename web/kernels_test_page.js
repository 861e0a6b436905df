// The page of the kernels' tests (a GoogleTest program): its output lines go to the page and
// to window.testOutput, its exit status to window.testExitStatus once main has returned (or
// "abort" when the runtime aborted).
'use strict';

window.testOutput = [];
window.testExitStatus = null;
(() => {
  const output = document.getElementById('output');
  const print = (line) => {
    window.testOutput.push(line);
    output.textContent += `${line}\n`;
  };
  // The module's settings, read by its script (which runs next).
  window.Module = {
    print,
    printErr: print,
    // Called as main returns (or exit is called): the runtime expects the ExitStatus thrown back.
    quit: (status, toThrow) => {
      window.testExitStatus = status;
      throw toThrow;
    },
    onAbort: (what) => {
      print(`aborted: ${what}`);
      window.testExitStatus = 'abort';
    },
  };
})();
