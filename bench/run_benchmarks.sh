#!/usr/bin/env bash
# Benchmarks of the patch path, each printed as a ratio (they are not tests):
#   download  qgtool fetch against curl, 512 MiB from nginx on loopback (goal <= 1.0)
#   memory    peak RSS of qgtool fetch on 1 GiB over its idle RSS (goal: < 16 MiB,
#             the same for 512 MiB and 1 GiB)
#   md5       qgtool md5 (MD5File) against md5sum on 512 MiB (goal <= 1.0)
#   extract   bench_extract: RarExtractor against unrar (goal <= 1.1)
# Each time is the best of three runs with a warm page cache, taken in turns
# with the command compared against.
#
# Usage: bench/run_benchmarks.sh [NATIVE_BUILD_DIR]   (default: $QG_BUILD_DIR/native or build/native)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-${QG_BUILD_DIR:-$ROOT/build}/native}
QGTOOL=$BUILD/qgtool
for tool in "$QGTOOL" "$BUILD/bench_extract"; do
  [ -x "$tool" ] || { echo "missing $tool: build the native tree first" >&2; exit 1; }
done
for cmd in nginx curl md5sum /usr/bin/time python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/qg-bench-XXXXXX)
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Wall time of one run of the command, in nanoseconds.
time_ns() {
  local start
  sync
  start=$(date +%s%N); "$@" >/dev/null; echo $(( $(date +%s%N) - start ))
}
# Runs the commands A and B in turns, three times each, so that a change in
# the machine's load hits both alike; prints the best seconds of each.
#   compare "command a" "command b"
compare() {
  local best_a=0 best_b=0 t
  for _ in 1 2 3; do
    t=$(time_ns eval "$1"); if [ "$best_a" = 0 ] || [ "$t" -lt "$best_a" ]; then best_a=$t; fi
    t=$(time_ns eval "$2"); if [ "$best_b" = 0 ] || [ "$t" -lt "$best_b" ]; then best_b=$t; fi
  done
  awk -v a="$best_a" -v b="$best_b" 'BEGIN { printf "%.3f %.3f\n", a / 1e9, b / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# --- Files and nginx -----------------------------------------------------------
mkdir -p "$WORK/www"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$WORK/www/512m.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/www/1g.bin"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
TEMP_PATHS=
for module in proxy fastcgi uwsgi scgi; do
  nginx -V 2>&1 | grep -q -- "--without-http_${module}_module" || TEMP_PATHS+="  ${module}_temp_path $WORK/$module;"$'\n'
done
cat > "$WORK/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $WORK/body;
$TEMP_PATHS
  server { listen 127.0.0.1:$PORT; root $WORK/www; }
}
CONF
nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" 2>"$WORK/nginx.stderr" &
NGINX_PID=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.1; done
URL=http://127.0.0.1:$PORT

# --- Download speed ------------------------------------------------------------
fetch() { rm -f "$WORK/out.down"; "$QGTOOL" fetch "$1" "$WORK/out.down"; }
curl_get() { curl -s -o "$WORK/out.curl" "$1"; }
fetch "$URL/512m.bin" >/dev/null  # warm the cache
read -r ours theirs < <(compare 'fetch "$URL/512m.bin"' 'curl_get "$URL/512m.bin"')
cmp -s "$WORK/out.down" "$WORK/www/512m.bin" || { echo "download: file differs" >&2; exit 1; }
echo "download: qgtool fetch ${ours} s, curl ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.00)"
rm -f "$WORK/out.curl"

# --- Peak memory ---------------------------------------------------------------
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
idle=$(peak_kib sh -c "'$QGTOOL' fetch https://not-fetched/ '$WORK/idle.down'; true")
rm -f "$WORK/out.down"; peak_512=$(peak_kib "$QGTOOL" fetch "$URL/512m.bin" "$WORK/out.down")
rm -f "$WORK/out.down"; peak_1g=$(peak_kib "$QGTOOL" fetch "$URL/1g.bin" "$WORK/out.down")
rm -f "$WORK/out.down"
above=$(awk -v p="$peak_1g" -v i="$idle" 'BEGIN { printf "%.1f", (p - i) / 1024 }')
echo "memory: idle ${idle} KiB, peak 512 MiB ${peak_512} KiB, peak 1 GiB ${peak_1g} KiB;" \
     "1 GiB peak above idle ${above} MiB, ratio to 16 MiB $(ratio $((peak_1g - idle)) 16384)," \
     "1 GiB/512 MiB peak ratio $(ratio "$peak_1g" "$peak_512") (goals: < 1.00 and about 1.00)"

# --- MD5 -------------------------------------------------------------------------
"$QGTOOL" md5 "$WORK/www/512m.bin" >/dev/null
[ "$("$QGTOOL" md5 "$WORK/www/512m.bin")" = "$(md5sum "$WORK/www/512m.bin" | cut -d' ' -f1)" ] ||
  { echo "md5: digests differ" >&2; exit 1; }
read -r ours theirs < <(compare '"$QGTOOL" md5 "$WORK/www/512m.bin"' 'md5sum "$WORK/www/512m.bin"')
echo "md5: qgtool md5 ${ours} s, md5sum ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.00)"

# --- Extraction ------------------------------------------------------------------
rm -f "$WORK/www/1g.bin" "$WORK/www/512m.bin"
"$BUILD/bench_extract"
