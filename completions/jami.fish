# fish completion for jami, the jichuan text cipher tool.
# Installed as /usr/share/fish/vendor_completions.d/jami.fish.

# How many operands the command line holds after jami's command (options left out).
function __jami_operands
    set -l words (commandline -opc)
    set -e words[1]
    set -l count 0
    set -l seen_command 0
    for word in $words
        switch $word
            case -q --quiet '--memory=*'
            case '*'
                if test $seen_command -eq 1
                    set count (math $count + 1)
                else
                    set seen_command 1
                end
        end
    end
    echo $count
end

# Files only where a command takes them.
complete -c jami -f
set -l commands encrypt decrypt check armor unarmor selftest help
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Write the cipher envelope of IN to OUT'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Check the envelope in IN and write its text to OUT'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a check -d 'Exit 0 if FILE is a valid encrypted file'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a armor -d 'Bytes on stdin to hex armour on stdout'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a unarmor -d 'Hex armour on stdin to the bytes on stdout'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a selftest -d 'Run the built-in self-test'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the help'
complete -c jami -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version and the kernel path in use'
complete -c jami -s q -l quiet -d 'Show no progress'
complete -c jami -l memory -x -d 'Hold at most SIZE bytes in memory (K, M, G)'
complete -c jami -n '__fish_seen_subcommand_from encrypt decrypt; and test (__jami_operands) -lt 2' -F
complete -c jami -n '__fish_seen_subcommand_from check; and test (__jami_operands) -lt 1' -F
