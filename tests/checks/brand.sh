#!/usr/bin/env bash
# Brands the real launcher builds (x86_64 and i686) with qgtool and checks
# the result three ways: with qgtool's own reader, with Windows' version and
# resource functions under Wine (tools/versionprobe), and by starting the
# branded x86_64 launcher under Wine. Refused inputs must leave nothing behind.
set -euo pipefail
# Under address randomisation a Wine program fails to start now and then
# (scripts/fixed-layout says why): the check goes without it.
[ -n "${QG_FIXED_LAYOUT:-}" ] || exec "$(dirname "$0")/../../scripts/fixed-layout" bash "$0" "$@"
cd "$(dirname "$0")/../.."
# Starting the launcher needs a display.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
BUILD=${QG_BUILD_DIR:-$PWD/build}
QGTOOL=$BUILD/native/qgtool
PROBE=$BUILD/win64/versionprobe.exe
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

for f in "$QGTOOL" "$BUILD/win64/questgate.exe" "$BUILD/win32/questgate.exe"; do
  [ -e "$f" ] || { echo "missing $f (build native, win64 and win32 first)"; exit 1; }
done

WORK=$(mktemp -d /tmp/qg-brand-check.XXXXXX)
PREFIX_READY=
cleanup() {
  if [ -n "$PREFIX_READY" ]; then
    WINEPREFIX=$WORK/prefix timeout 30 "$WINESERVER" -k 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

TITLE='云海山庄'
URL='http://127.0.0.1:8080/云海/list.txt'
ID=4096
VERSION=2.5.0.17
CLIENT=$BUILD/win32/questgate.exe  # any program serves as the stored game client
CLIENT_SIZE=$(stat -c %s "$CLIENT")

# Prints the value of "key: value" in a report (CR from Windows removed).
value() { tr -d '\r' <<<"$1" | sed -n "s/^$2: //p" | head -n1; }

expect() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# --- qgtool's reader -------------------------------------------------------
for arch in win64 win32; do
  out=$WORK/$arch.exe
  "$QGTOOL" brand "$BUILD/$arch/questgate.exe" "$out" --title "$TITLE" --list-url "$URL" \
    --network-id "$ID" --file-version "$VERSION" --client "$CLIENT" >/dev/null
  report=$("$QGTOOL" show-brand "$out") || fail "$arch: show-brand refused the branded file: $report"
  expect "$arch title" "$TITLE" "$(value "$report" title)"
  expect "$arch list address" "$URL" "$(value "$report" 'list address')"
  expect "$arch network id" "$ID" "$(value "$report" 'network id')"
  expect "$arch file version" "$VERSION" "$(value "$report" 'file version')"
  expect "$arch translation" "0804 03a8" "$(value "$report" translation)"
  expect "$arch client" "$CLIENT_SIZE bytes" "$(value "$report" client)"
  expect "$arch checksum" "valid" "$(value "$report" checksum | sed 's/.*(\(.*\))/\1/')"
  expect "$arch version resources" 1 "$(grep -c '^  #16 ' <<<"$report")"
  # The linker's own checksum of the unbranded build agrees with ours.
  expect "$arch original checksum" "valid" \
    "$("$QGTOOL" show-brand "$BUILD/$arch/questgate.exe" 2>/dev/null | sed -n 's/^checksum: .*(\(.*\))/\1/p')"
done

# Branding a branded launcher again replaces the brand and keeps the client.
"$QGTOOL" brand "$WORK/win64.exe" "$WORK/again.exe" --title 'Other' --list-url 'http://x/y' --network-id 77 >/dev/null
report=$("$QGTOOL" show-brand "$WORK/again.exe")
expect "rebrand id" 77 "$(value "$report" 'network id')"
expect "rebrand client" "$CLIENT_SIZE bytes" "$(value "$report" client)"
expect "rebrand version" "1.0.0.0" "$(value "$report" 'file version')"

# --- refusals --------------------------------------------------------------
printf 'not a program\n' > "$WORK/text.exe"
refuse() {  # description, arguments after "brand IN OUT"...
  local what=$1; shift
  rm -f "$WORK/refused.exe"
  if "$QGTOOL" brand "$@" 2>"$WORK/err.txt" >/dev/null; then fail "$what was accepted"; fi
  [ -s "$WORK/err.txt" ] || fail "$what: no message"
  [ ! -e "$WORK/refused.exe" ] || fail "$what: an output file was written"
  ls "$WORK" | grep -q 'refused.exe.qgtool' && fail "$what: a temporary file was left"
  return 0
}
IN=$BUILD/win64/questgate.exe
refuse "empty title" "$IN" "$WORK/refused.exe" --title '  ' --list-url "$URL" --network-id 1
refuse "CR in the id" "$IN" "$WORK/refused.exe" --title T --list-url "$URL" --network-id $'1\r2'
refuse "LF in the address" "$IN" "$WORK/refused.exe" --title T --list-url $'http://a\nb' --network-id 1
refuse "bad version" "$IN" "$WORK/refused.exe" --title T --list-url "$URL" --network-id 1 --file-version 1.2.3
refuse "missing input" "$WORK/none.exe" "$WORK/refused.exe" --title T --list-url "$URL" --network-id 1
refuse "input not a program" "$WORK/text.exe" "$WORK/refused.exe" --title T --list-url "$URL" --network-id 1
refuse "client not a program" "$IN" "$WORK/refused.exe" --title T --list-url "$URL" --network-id 1 --client "$WORK/text.exe"
refuse "missing id" "$IN" "$WORK/refused.exe" --title T --list-url "$URL"

# --- Windows reads it back -------------------------------------------------
if [ ! -x "$WINE" ] || [ ! -e "$PROBE" ]; then
  echo "wine64 or versionprobe.exe missing: Windows-side checks skipped"
  echo "brand checks passed"
  exit 0
fi
export WINEPREFIX=$WORK/prefix HOME=$WORK/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
timeout 120 "$WINE" wineboot -i >/dev/null 2>&1 || fail "could not create a Wine prefix"
PREFIX_READY=1

winpath() { echo "Z:${1//\//\\}"; }
for arch in win64 win32; do
  out=$WORK/$arch.exe
  report=$(timeout 60 "$WINE" "$PROBE" "$(winpath "$out")" "$(winpath "$WORK/$arch-client.out")") ||
    fail "$arch: versionprobe failed: $report"
  expect "$arch Windows translation" "0804 03a8" "$(value "$report" translation)"
  expect "$arch Windows file version" "$VERSION" "$(value "$report" 'file version')"
  expect "$arch Windows configuration bytes" "$(value "$("$QGTOOL" show-brand "$out")" 'config hex')" \
    "$(value "$report" 'config hex')"
  expect "$arch Windows client size" "$CLIENT_SIZE" "$(value "$report" client)"
  expect "$arch Windows finds zethData/Data too" same "$(value "$report" 'client mixed case')"
  cmp -s "$CLIENT" "$WORK/$arch-client.out" || fail "$arch: the client read by Windows differs from the stored one"
done
# The title's GBK bytes lead the configuration string as Windows converts it.
title_hex=$(printf '%s' "$TITLE" | iconv -f UTF-8 -t CP936 | xxd -p)
case $(value "$report" 'config hex') in "${title_hex}0d"*) ;; *) fail "configuration does not start with the GBK title";; esac

# The branded x86_64 launcher still loads and runs: it either ends with
# exit code 0 or is still running after five seconds (waiting in a window).
run_launcher() {
  mkdir -p "$WORK/run"
  (cd "$WORK/run" && exec timeout 60 "$WINE" "$WORK/win64.exe") >"$WORK/run.log" 2>&1 &
  local pid=$! waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    "$WINESERVER" -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 0
  fi
  local rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || fail "the branded launcher ended with exit code $rc: $(head -c 500 "$WORK/run.log")"
}
run_launcher

echo "brand checks passed"
