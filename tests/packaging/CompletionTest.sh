#!/usr/bin/env bash
# The bash completion: what it offers for typed command lines, and for each
# program exactly the options its --help lists.
#
#   CompletionTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)

# shellcheck source=/dev/null
source "$source_dir/packaging/bash-completion/mdiplayer"

# The words a command line would end with after each completion bash
# offers; the cursor is at its end (a trailing blank starts a new, empty
# word). Readline replaces only what follows the last colon or equals sign
# of the word (COMP_WORDBREAKS), so that part of the word is put back before
# each reply. One per line, sorted.
COMP_WORDBREAKS=${COMP_WORDBREAKS:-$' \t\n"\'><=;|&(:'}
offered() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  # As bash splits them; the completion reads COMP_LINE instead.
  read -r -a COMP_WORDS <<<"${line//[=:]/ : }"
  [[ $line == *" " || $line == *"=" || $line == *":" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function last head=
  function=$(complete -p "${line%% *}" | sed -E 's/.*-F ([^ ]+) .*/\1/')
  "$function"
  last=${line##* }
  [[ $line == *" " ]] && last=
  [[ $last == *[:=]* ]] && head=$(sed -E 's/^(.*[:=]).*$/\1/' <<<"$last")
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sed "s|^|$head|" | sort
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch rec.mdi rest.txt "VANTREL Ondolix.ini"
mkdir recordings

failures=0
check() { # LINE EXPECTED (words separated by blanks, "" for none)
  local got want
  got=$(offered "$1" | tr '\n' ' ' | sed 's/ $//')
  want=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$1' offers [$got], expected [$want]"
    failures=$((failures + 1))
  fi
}

player_long="--config --loops --duration --quiet --status --trace-dir --probe-failures --output --no-settings-output --live --live-buffer --fallback-after --return-after --tist-delay --json --http --help --version"
check "mdiplayer --" "$player_long"
check "mdiplayer " "-c -q -j -h -V $player_long"
check "mdiplayer --config re" "rec.mdi recordings rest.txt"
check "mdiplayer -j re" "rec.mdi recordings rest.txt"
check "mdiplayer --trace-dir re" "recordings"
check "mdiplayer --loops " ""
check "mdiplayer --pro" "--probe-failures"
# An output is sent to over UDP only.
check "mdiplayer --output dcp" "dcp.udp.pft:// dcp.udp://"
check "mdiplayer --output dcp.udp.pft://" "dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "mdiplayer --live dcp.udp.pft://" "dcp.udp.pft://any: dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "mdigen -r " "A B C D"
check "mdigen --msc-mode h" "hier-i hier-iq"
check "mdigen --interleaving=" "--interleaving=long --interleaving=short"
check "mdigen --units " ""
check "mdigen --st" "--stream-bytes --streams"
check "mdigen --services " "audio data"
check "mdigen re" "rec.mdi recordings rest.txt"
check "mdiinfo rec" "rec.mdi recordings"
check "mdiinfo dcp.u" "dcp.udp.pft:// dcp.udp://"
check "mdiinfo -n 5 dcp" "dcp.file.pft: dcp.file: dcp.udp.pft:// dcp.udp://"
check "mdiinfo --port 9998 dcp.file" "dcp.file.pft: dcp.file:"
# Every form of address, each step of it.
check "mdiinfo dcp.udp.pft:" "dcp.udp.pft://"
check "mdiinfo dcp.udp.pft://" "dcp.udp.pft://any: dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "mdiinfo dcp.udp://1" "dcp.udp://127.0.0.1:"
check "mdiinfo dcp.udp.pft://127.0.0.1:" ""
check "mdiinfo dcp.file.pft:re" "dcp.file.pft:rec.mdi:0:0 dcp.file.pft:recordings/ dcp.file.pft:rest.txt:0:0"
check "mdiinfo dcp.file:rec." "dcp.file:rec.mdi:0:0"
check "mdiinfo dcp.pcap" ""
check "dcpcopy rec.mdi dcp.f" "dcp.file.pft: dcp.file:"
check "dcpcopy rec.mdi dcp.p" "dcp.pcap.pft: dcp.pcap:"
check "dcpcopy rec.mdi dcp" "dcp.udp.pft:// dcp.udp:// dcp.file.pft: dcp.file: dcp.pcap.pft: dcp.pcap:"
check "dcpcopy rec.mdi dcp.udp.pft://" "dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "dcpcopy rec.mdi dcp.file.pft:rec" "dcp.file.pft:rec.mdi: dcp.file.pft:recordings/"
check "dcpcopy rec.mdi dcp.pcap.pft:re" "dcp.pcap.pft:rec.mdi: dcp.pcap.pft:recordings/ dcp.pcap.pft:rest.txt:"
check "dcpcopy rec.mdi dcp.pcap:out.pcap:" "dcp.pcap:out.pcap:127.0.0.1: dcp.pcap:out.pcap:239."
check "dcpcopy rec.mdi dcp.pcap:out.pcap:127.0.0.1:" ""
# The source first, then the destination, whatever options come between.
check "dcpcopy dcp.udp.pft://any:9998 -I 0 dcp.udp.pft://" "dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "dcpcopy -t 5 dcp.udp.pft://" "dcp.udp.pft://any: dcp.udp.pft://127.0.0.1: dcp.udp.pft://239."
check "dcpcopy a.mdi b.mdi re" ""
check "dcpcopy -t " ""
# A file name with a blank stays one word.
[ "$(offered "mdiinfo VANT")" = "VANTREL Ondolix.ini" ] ||
  { echo "FAIL: 'mdiinfo VANT' offers [$(offered "mdiinfo VANT")]"; failures=$((failures + 1)); }

# Every option of --help is offered after "-", and nothing else.
for p in mdiplayer mdigen mdiinfo dcpcopy; do
  if [ ! -x "$build/bin/$p" ]; then
    echo "FAIL: $build/bin/$p is missing"; failures=$((failures + 1)); continue
  fi
  from_help=$("$build/bin/$p" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' |
              tr -d ' ,' | sort -u)
  completed=$(offered "$p -" | sort -u)
  if [ "$from_help" != "$completed" ]; then
    echo "FAIL: $p: the completion and --help disagree (< only in --help, > only completed):"
    diff <(echo "$from_help") <(echo "$completed") | grep '^[<>]'
    failures=$((failures + 1))
  fi
done

[ $failures -eq 0 ] || exit 1
echo "completion: every case as expected"
