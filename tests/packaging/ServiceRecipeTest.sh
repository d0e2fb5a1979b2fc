#!/usr/bin/env bash
# The README's service recipe, as written: installed into a temporary tree,
# its install, cd and cp lines run with the tree's paths (and without sudo
# and the owner), then the installed unit's ExecStart in the feed folder,
# ended by --duration. The player plays the example it was given.
#
#   ServiceRecipeTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr --component runtime >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# The first sh block of the section, up to the systemctl lines.
recipe=$(sed -n '/^## Running as a service/,/^## /p' "$source/README.md" |
         sed -n '/^```sh$/,/^```$/p' | sed '1d' | sed '/^```$/,$d' | grep -E '^(sudo )?(install|cp|cd) ')
if [ -z "$recipe" ]; then
  echo "FAIL: no install, cd or cp lines in the README's service recipe"; exit 1
fi
mkdir -p "$work/var/lib/mdiplayer"
script=$(sed -e 's/^sudo //' -e 's/ -o mdiplayer -g mdiplayer//' \
             -e "s|/var/lib/mdiplayer|$work/var/lib/mdiplayer|g" -e "s|/usr/share/doc|$root/usr/share/doc|g" \
             <<<"$recipe")
echo "$script" >"$work/recipe.sh"
bash -e "$work/recipe.sh" >"$work/recipe.log" 2>&1 || {
  echo "FAIL: the recipe failed:"; cat "$work/recipe.sh" "$work/recipe.log"; exit 1; }
feed=$work/var/lib/mdiplayer/feed1
[ -d "$feed" ] || { echo "FAIL: the recipe made no feed folder"; exit 1; }

# The unit's own command, its program where this tree put it.
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/mdiplayer@.service")
exec_start=${exec_start/#\/usr\/bin\//$root/usr/bin/}
# Played in a network namespace of its own, so its datagrams reach nobody
# else's port 9998.
if ! unshare -n true 2>/dev/null; then
  echo "SKIP: no private network namespace here (needs root)"; exit 77
fi
status=0
# shellcheck disable=SC2086 # the unit's options, split as systemd splits them
(cd "$feed" && timeout 60 unshare -n sh -c 'ip link set lo up && exec "$@"' sh $exec_start --duration 2 \
   </dev/null >"$work/feed.log" 2>&1) || status=$?
if [ $status -ne 0 ] ||
   ! grep -Eq ' Summary: file example\.mdi, destination 127\.0\.0\.1:9998, [1-9][0-9]* units sent, .*ended after its duration of 2 s; [1-9][0-9]* datagrams, ' \
     "$work/feed.log"; then
  echo "FAIL: the feed of the recipe did not play (status $status):"; cat "$work/feed.log"; exit 1
fi
echo "service recipe: $(grep -o 'Summary: .*' "$work/feed.log")"
