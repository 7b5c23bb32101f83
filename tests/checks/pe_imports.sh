#!/usr/bin/env bash
# Both launcher builds are self-contained: every library is linked in
# statically (libsodium, UnRAR, libxml2, pugixml, the C++ runtime), so their
# import tables name only DLLs that every Windows has. Wine's own builds of
# the system DLLs serve as the list of those.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${QG_BUILD_DIR:-build}
SYSTEM=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$SYSTEM" ] || { echo "missing $SYSTEM (wine64)"; exit 1; }
for arch in win64 win32; do
  exe=$BUILD/$arch/questgate.exe
  [ -f "$exe" ] || { echo "missing $exe (scripts/build $arch)"; exit 1; }
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  [ -n "$dlls" ] || { echo "$arch: no import table found"; exit 1; }
  for dll in $dlls; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    [ -f "$SYSTEM/$lower" ] || { echo "$arch imports $dll, which is no Windows system DLL"; exit 1; }
  done
  echo "$arch: $(wc -w <<<"$dlls") system DLLs"
done
echo "ok"
