# fish completion for jichuan, the maze game.
# Installed as /usr/share/fish/vendor_completions.d/jichuan.fish.

complete -c jichuan -f
complete -c jichuan -n 'test (count (commandline -opc)) -eq 1' -s h -l help -d 'Show the help'
complete -c jichuan -n 'test (count (commandline -opc)) -eq 1' -l version -d 'Show the version'
