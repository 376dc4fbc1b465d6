#!/usr/bin/env bash
# Under Wine, the tree removal meets real links: Wine can make neither junctions nor symbolic
# links from a Windows program, but it shows a Unix symbolic link to a folder as a reparse point,
# as Windows shows a junction. This plants such links in a tree, has the Windows test remove the tree, and
# checks from the Unix side that what the links point to kept every file.
#   remove_tree_wine.sh <platform_test.exe>
set -euo pipefail
test_exe=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir -p "$root/fora/perfil" "$root/arvore/bin"
echo -n "do jogador" >"$root/fora/perfil/fotos.txt"
echo -n "solto" >"$root/fora/solto.txt"
echo -n dll >"$root/arvore/bin/ArcaneMP.dll"
ln -s "$root/fora" "$root/arvore/bin/pasta-link"
ln -s ../fora "$root/arvore/link-relativo"
# No link to a file: Wine shows one as a plain file (no reparse attribute) and its DeleteFileW
# removes the file it points to, a difference the Windows side cannot see; on Windows a file
# symbolic link carries the attribute and goes as itself.

# Wine shows the Unix file system as drive Z:.
MORVALA_LINKED_TREE="Z:${root//\//\\}" "$here/cmake/wine-run.sh" "$test_exe" \
  --gtest_filter='WindowsFolders.RemoveTreeRemovesJunctionsAndLinksAsThemselves'

fail() { echo "FAIL: $*"; exit 1; }
# Wine cannot remove a link to a folder itself (every deletion call follows it), so those links
# stay behind, and the Windows test expects that there; every other entry must be gone.
left=$(find "$root/arvore" -mindepth 1 ! -type l ! -type d 2>/dev/null || true)
[ -z "$left" ] || fail "entries left in the tree: $left"
[ "$(cat "$root/fora/perfil/fotos.txt")" = "do jogador" ] || fail "a link's target lost a file"
[ "$(cat "$root/fora/solto.txt")" = "solto" ] || fail "a file outside the tree was removed"
echo "ok: the tree removed around its links, their targets whole"
