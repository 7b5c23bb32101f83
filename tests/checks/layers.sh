#!/usr/bin/env bash
# The build enforces the layers of src/: in a scratch copy of the tree, a
# source of a lower library that includes a header of a higher layer (or of a
# sibling) must not compile, and an include of a lower layer must. Only the
# one object is built each time, not the tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cp -r CMakeLists.txt cmake src tools tests "$scratch"/
[ -d bench ] && cp -r bench "$scratch"/
ln -s "$PWD/third_party" "$scratch/third_party"  # the libraries scripts/deps built
cmake -S "$scratch" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; echo "layers: the scratch tree does not configure"; exit 1; }

# Adds `#include "header"` to src/<source> and compiles that one object.
# Prints the compiler's output; the status is the compile's.
compile_with_include() {
  local source=$1 header=$2 folder=${1%%/*}
  cp "$scratch/src/$source" "$scratch/original"
  printf '\n#include "%s"\n' "$header" >>"$scratch/src/$source"
  local status=0
  ninja -C "$scratch/build" "CMakeFiles/qg_$folder.dir/src/$source.o" >"$scratch/compile.log" 2>&1 || status=$?
  mv "$scratch/original" "$scratch/src/$source"
  return $status
}

failures=0
refused=0
# Lower source            climbing (or sideways) include
while read -r source header; do
  if compile_with_include "$source" "$header"; then
    echo "FAIL: src/$source compiles with #include \"$header\""; failures=$((failures + 1))
  elif grep -q "$header: No such file or directory" "$scratch/compile.log"; then
    refused=$((refused + 1))
  else
    echo "FAIL: src/$source with #include \"$header\" fails for another reason:"
    tail -n 20 "$scratch/compile.log"; failures=$((failures + 1))
  fi
done <<'CASES'
platform/fs.cpp           core/text_cut.hpp
core/text_cut.cpp         archive/md5.hpp
archive/md5.cpp           core/settings.hpp
update/html_text.cpp      app/server_list.hpp
update/html_text.cpp      account/edcode.hpp
account/edcode.cpp        update/update_sink.hpp
client/client_dir.cpp     account/edcode.hpp
client/client_dir.cpp     app/web_link.hpp
CASES

# The same mechanism lets a layer include what lies below it.
if ! compile_with_include app/web_link.cpp update/update_sink.hpp; then
  echo "FAIL: src/app/web_link.cpp does not compile with a lower layer's include:"
  tail -n 20 "$scratch/compile.log"; failures=$((failures + 1))
fi

echo "layers: $refused climbing includes refused, $failures failures ($((SECONDS - start)) s)"
[ "$failures" -eq 0 ]
