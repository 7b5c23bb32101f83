#!/usr/bin/env bash
# The i686 launcher is a 32-bit Windows GUI program (PE32, not PE32+).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${QG_BUILD_DIR:-build}
EXE=$BUILD/win32/questgate.exe
[ -f "$EXE" ] || { echo "missing $EXE (scripts/build win32)"; exit 1; }

# Read the PE header ourselves: machine, optional header magic, subsystem.
read -r machine magic subsystem < <(python3 - "$EXE" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if data[:2] != b"MZ":
    sys.exit("no MZ header")
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    sys.exit("no PE signature")
machine = struct.unpack_from("<H", data, pe + 4)[0]
optional = pe + 24
magic = struct.unpack_from("<H", data, optional)[0]
subsystem = struct.unpack_from("<H", data, optional + 68)[0]
print(f"{machine:#06x} {magic:#05x} {subsystem}")
PY
)
echo "machine $machine, optional header $magic, subsystem $subsystem"
[ "$machine" = 0x014c ] || { echo "not an i386 program"; exit 1; }
[ "$magic" = 0x10b ] || { echo "not PE32"; exit 1; }
[ "$subsystem" = 2 ] || { echo "not a GUI program (subsystem 2)"; exit 1; }

# And as file(1) sees it.
description=$(file -b "$EXE")
echo "$description"
case $description in
  "PE32 executable (GUI) Intel 80386"*) ;;
  *) echo "file(1) does not see a PE32 GUI program"; exit 1 ;;
esac
echo "ok"
