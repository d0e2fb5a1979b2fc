#!/usr/bin/env bash
# The bash completion: what it offers for typed command lines, and for each
# program exactly the options its --help lists.
#
#   CompletionTest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd) build=$(cd "$2" && pwd)

# shellcheck source=/dev/null
source "$source_dir/packaging/bash-completion/mdiplayer"

# The completions bash would offer for a command line; the cursor is at its
# end (a trailing blank starts a new, empty word). One per line, sorted.
offered() {
  local line=$1
  # bash splits at the characters of COMP_WORDBREAKS that matter here.
  read -r -a COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *" " || $line == *"=" ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+) .*/\1/')
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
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

player_long="--config --loops --duration --quiet --status --trace-dir --probe-failures --json --http --help --version"
check "mdiplayer --" "$player_long"
check "mdiplayer " "-c -q -j -h -V $player_long"
check "mdiplayer --config re" "rec.mdi recordings rest.txt"
check "mdiplayer -j re" "rec.mdi recordings rest.txt"
check "mdiplayer --trace-dir re" "recordings"
check "mdiplayer --loops " ""
check "mdiplayer --pro" "--probe-failures"
check "mdigen -r " "A B C D"
check "mdigen --msc-mode h" "hier-i hier-iq"
check "mdigen --interleaving=" "long short"
check "mdigen --units " ""
check "mdigen --st" "--stream-bytes --streams"
check "mdigen re" "rec.mdi recordings rest.txt"
check "mdiinfo rec" "rec.mdi recordings"
check "mdiinfo dcp.u" "dcp.udp.pft://"
check "mdiinfo -n 5 dcp" "dcp.file.pft: dcp.udp.pft://"
check "dcpcopy rec.mdi dcp.f" "dcp.file.pft:"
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
