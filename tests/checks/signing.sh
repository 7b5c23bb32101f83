#!/usr/bin/env bash
# The operator's side of signed server lists through qgtool: a key pair that
# is never overwritten and only its owner can read, a published list signed in
# place (also inside its $BEGIN/$END markers), verification with reasons, and
# a launcher branded with the public key.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${QG_BUILD_DIR:-$PWD/build}
QGTOOL=$BUILD/native/qgtool
[ -x "$QGTOOL" ] || { echo "missing $QGTOOL (scripts/build native)"; exit 1; }
WORK=$(mktemp -d /tmp/qg-signing-check.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# --- keys --------------------------------------------------------------------
public=$("$QGTOOL" keygen "$WORK/net.key" 2>/dev/null)
[[ $public =~ ^[A-Za-z0-9+/]{43}=$ ]] || fail "keygen printed '$public', not a public key line"
[ "$(stat -c %a "$WORK/net.key")" = 600 ] || fail "the secret key file is not private"
grep -q "$public" "$WORK/net.key" && fail "the secret key file holds the public key line in place of the secret"
before=$(sha1sum < "$WORK/net.key")
"$QGTOOL" keygen "$WORK/net.key" 2>"$WORK/err" && fail "keygen overwrote a key"
grep -q 'never overwritten' "$WORK/err" || fail "keygen refused without saying why: $(cat "$WORK/err")"
[ "$(sha1sum < "$WORK/net.key")" = "$before" ] || fail "a refused keygen changed the key file"

# --- signing and verifying ---------------------------------------------------
cat > "$WORK/plain.xml" <<'XML'
<List><ServerList><G Name="一区"><S Name="云海"><E Addrs="127.0.0.1" Port="7000">电信</E></S></G></ServerList>
<UpDate><I SDir="" FName="a.dat" DUrl="http://127.0.0.1/a.dat" Check="1" Date="0" VAR="0" MD5="" ID="">a</I></UpDate></List>
XML
"$QGTOOL" make-list "$WORK/plain.xml" "$WORK/list.txt" --markers
"$QGTOOL" verify-list "$WORK/list.txt" "$public" 2>"$WORK/err" && fail "an unsigned list verified"
grep -q 'carries no signature' "$WORK/err" || fail "unsigned: $(cat "$WORK/err")"

"$QGTOOL" sign-list "$WORK/list.txt" "$WORK/net.key" --serial 42 >/dev/null
head -n1 "$WORK/list.txt" | grep -qx '\$BEGIN' || fail "signing lost the markers"
out=$("$QGTOOL" verify-list "$WORK/list.txt" "$public") || fail "the signed list does not verify"
[[ $out == *"verifies (serial 42)"* ]] || fail "verify-list said '$out'"
echo "$public" > "$WORK/net.pub"
"$QGTOOL" verify-list "$WORK/list.txt" "$WORK/net.pub" >/dev/null || fail "a key file is not taken"
"$QGTOOL" sign-list "$WORK/list.txt" "$WORK/net.key" 2>/dev/null && fail "a signed list was signed again"

sed 's|DUrl="[^"]*"|DUrl="'"$(grep -o 'DUrl="[^"]*"' "$WORK/list.txt" | head -1 | cut -d'"' -f2 | rev)"'"|' \
  "$WORK/list.txt" > "$WORK/changed.txt"
"$QGTOOL" verify-list "$WORK/changed.txt" "$public" 2>"$WORK/err" && fail "a changed list verified"
grep -q 'does not match\|does not parse' "$WORK/err" || fail "changed: $(cat "$WORK/err")"

other=$("$QGTOOL" keygen "$WORK/other.key" 2>/dev/null)
"$QGTOOL" verify-list "$WORK/list.txt" "$other" 2>/dev/null && fail "the list verified with another key"
"$QGTOOL" sign-list "$WORK/list.txt" "$WORK/net.key" --serial -1 2>/dev/null && fail "a negative serial was taken"
"$QGTOOL" verify-list "$WORK/list.txt" "not-a-key" 2>/dev/null && fail "a bad key was taken"

# The default serial is the time of signing.
"$QGTOOL" make-list "$WORK/plain.xml" "$WORK/now.xml"
now=$(date +%s)
"$QGTOOL" sign-list "$WORK/now.xml" "$WORK/net.key" >/dev/null
serial=$(grep -o 'Serial="[0-9]*"' "$WORK/now.xml" | grep -o '[0-9]*')
[ "$serial" -ge "$now" ] && [ "$serial" -le $((now + 5)) ] || fail "default serial $serial is not the time ($now)"

echo "ok"
