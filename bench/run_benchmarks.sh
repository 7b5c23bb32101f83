#!/usr/bin/env bash
# Benchmarks of the patch path, each printed as a ratio (they are not tests):
#   download  qgtool fetch against curl, 512 MiB from nginx on loopback (goal <= 1.0),
#             over http (the hand-written channel) and over https (the platform
#             client, with a certificate from a throw-away authority)
#   memory    peak RSS of qgtool fetch on 1 GiB over its idle RSS (goal: < 16 MiB,
#             the same for 512 MiB and 1 GiB)
#   md5       qgtool md5 (MD5File) against md5sum on 512 MiB (goal <= 1.0)
#   extract   bench_extract: RarExtractor against unrar (goal <= 1.1)
#   list parse  bench_list_parse: the server-list parse against pugixml's bare
#             load of the same document (goal <= 2)
#   patch day  qgtool update of 2,000 files of 4 to 64 KiB through a proxy
#             that adds a 40 ms round trip in front of nginx, against curl
#             --parallel --parallel-max 4 through the same proxy (goal <= 1.2;
#             QG_BENCH_PATCH_FILES and QG_BENCH_RTT_MS change the figures)
#   second start  qgtool update of a client folder of 2 GiB in 100 Check 3
#             items, all up to date: the second pass (digests from the cache)
#             against the first (every file read) (goal <= 0.02)
# Each time is the best of three runs with a warm page cache, taken in turns
# with the command compared against.
#
# Usage: bench/run_benchmarks.sh [--only NAME]... [NATIVE_BUILD_DIR]
#   NAME: download, memory, md5, extract, list-parse, patch-day, second-start
#   (default: all)
#   NATIVE_BUILD_DIR default: $QG_BUILD_DIR/native or build/native; second
#   start brands the launcher of the win64 tree beside it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ONLY=()
while [ $# -gt 0 ] && [ "$1" = --only ]; do
  [ $# -ge 2 ] || { echo "--only needs a benchmark name" >&2; exit 2; }
  ONLY+=("$2"); shift 2
done
BUILD=${1:-${QG_BUILD_DIR:-$ROOT/build}/native}
QGTOOL=$BUILD/qgtool
LAUNCHER=$(dirname "$BUILD")/win64/questgate.exe
wanted() {
  [ ${#ONLY[@]} = 0 ] && return 0
  local name; for name in "${ONLY[@]}"; do [ "$name" = "$1" ] && return 0; done; return 1
}
for tool in "$QGTOOL" "$BUILD/bench_extract" "$BUILD/bench_list_parse"; do
  [ -x "$tool" ] || { echo "missing $tool: build the native tree first" >&2; exit 1; }
done
for cmd in nginx curl md5sum /usr/bin/time python3 openssl; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd (scripts/setup installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/qg-bench-XXXXXX)
NGINX_PID=
PROXY_PID=
cleanup() {
  # A server ended by its signal makes `wait` fail: that must not end the
  # clean-up before the rest.
  set +e
  for pid in $PROXY_PID $NGINX_PID; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Wall time of one run of the command, in nanoseconds.
time_ns() {
  local start
  sync
  start=$(date +%s%N); "$@" >/dev/null; echo $(( $(date +%s%N) - start ))
}
# Runs the commands A and B in turns, three times each (or ROUNDS), so that
# a change in the machine's load hits both alike; prints the best seconds of
# each.
#   compare "command a" "command b" [ROUNDS]
compare() {
  local best_a=0 best_b=0 t
  for _ in $(seq "${3:-3}"); do
    t=$(time_ns eval "$1"); if [ "$best_a" = 0 ] || [ "$t" -lt "$best_a" ]; then best_a=$t; fi
    t=$(time_ns eval "$2"); if [ "$best_b" = 0 ] || [ "$t" -lt "$best_b" ]; then best_b=$t; fi
  done
  awk -v a="$best_a" -v b="$best_b" 'BEGIN { printf "%.3f %.3f\n", a / 1e9, b / 1e9 }'
}
# ratio A B [DECIMALS]: A / B, with two decimals unless told otherwise.
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }

# --- nginx, serving $WORK/www over http and https ------------------------------------
URL=
start_nginx() {
  [ -n "$URL" ] && return 0
  mkdir -p "$WORK/www"
  free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  PORT=$(free_port)
  TLS_PORT=$(free_port)
  # A throw-away authority and a certificate for 127.0.0.1 it issued.
  local new_key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${new_key[@]}" -keyout "$WORK/ca.key" -out "$WORK/ca.crt" -days 2 -subj "/CN=bench CA" 2>/dev/null
  openssl req "${new_key[@]}" -keyout "$WORK/server.key" -out "$WORK/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > "$WORK/server.ext"
  openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
    -extfile "$WORK/server.ext" -out "$WORK/server.crt" 2>/dev/null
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
  server { listen 127.0.0.1:$TLS_PORT ssl; root $WORK/www;
           ssl_certificate $WORK/server.crt; ssl_certificate_key $WORK/server.key; }
}
CONF
  nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" 2>"$WORK/nginx.stderr" &
  NGINX_PID=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.1; done
  URL=http://127.0.0.1:$PORT
}

# --- Files ---------------------------------------------------------------------------
if wanted download || wanted memory || wanted md5; then
start_nginx
head -c $((512 * 1024 * 1024)) /dev/urandom > "$WORK/www/512m.bin"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/www/1g.bin"
fi

# --- Download speed ------------------------------------------------------------
if wanted download; then
fetch() { rm -f "$WORK/out.down"; "$QGTOOL" fetch "$1" "$WORK/out.down"; }
curl_get() { curl -s -o "$WORK/out.curl" "$1"; }
fetch "$URL/512m.bin" >/dev/null  # warm the cache
read -r ours theirs < <(compare 'fetch "$URL/512m.bin"' 'curl_get "$URL/512m.bin"')
cmp -s "$WORK/out.down" "$WORK/www/512m.bin" || { echo "download: file differs" >&2; exit 1; }
echo "download: qgtool fetch ${ours} s, curl ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.00)"
rm -f "$WORK/out.curl"
# https: both trust the throw-away authority (qgtool's libcurl through
# CURL_CA_BUNDLE, as the curl tool reads it).
TLS_URL=https://127.0.0.1:$TLS_PORT
export CURL_CA_BUNDLE=$WORK/ca.crt
read -r ours theirs < <(compare 'fetch "$TLS_URL/512m.bin"' 'curl_get "$TLS_URL/512m.bin"')
cmp -s "$WORK/out.down" "$WORK/www/512m.bin" || { echo "download https: file differs" >&2; exit 1; }
echo "download https: qgtool fetch ${ours} s, curl ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.00)"
unset CURL_CA_BUNDLE
rm -f "$WORK/out.curl"
fi

# --- Peak memory ---------------------------------------------------------------
if wanted memory; then
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
idle=$(peak_kib sh -c "'$QGTOOL' fetch ftp://not-fetched/ '$WORK/idle.down'; true")
rm -f "$WORK/out.down"; peak_512=$(peak_kib "$QGTOOL" fetch "$URL/512m.bin" "$WORK/out.down")
rm -f "$WORK/out.down"; peak_1g=$(peak_kib "$QGTOOL" fetch "$URL/1g.bin" "$WORK/out.down")
rm -f "$WORK/out.down"
above=$(awk -v p="$peak_1g" -v i="$idle" 'BEGIN { printf "%.1f", (p - i) / 1024 }')
echo "memory: idle ${idle} KiB, peak 512 MiB ${peak_512} KiB, peak 1 GiB ${peak_1g} KiB;" \
     "1 GiB peak above idle ${above} MiB, ratio to 16 MiB $(ratio $((peak_1g - idle)) 16384)," \
     "1 GiB/512 MiB peak ratio $(ratio "$peak_1g" "$peak_512") (goals: < 1.00 and about 1.00)"
fi

# --- MD5 -------------------------------------------------------------------------
if wanted md5; then
"$QGTOOL" md5 "$WORK/www/512m.bin" >/dev/null
[ "$("$QGTOOL" md5 "$WORK/www/512m.bin")" = "$(md5sum "$WORK/www/512m.bin" | cut -d' ' -f1)" ] ||
  { echo "md5: digests differ" >&2; exit 1; }
read -r ours theirs < <(compare '"$QGTOOL" md5 "$WORK/www/512m.bin"' 'md5sum "$WORK/www/512m.bin"')
echo "md5: qgtool md5 ${ours} s, md5sum ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.00)"
rm -f "$WORK/www/1g.bin" "$WORK/www/512m.bin"
fi

# --- Extraction ------------------------------------------------------------------
if wanted extract; then
"$BUILD/bench_extract"
fi

# --- List parse --------------------------------------------------------------------
if wanted list-parse; then
echo "list parse: $("$BUILD/bench_list_parse" | tail -n1)"
fi

# A copy of the win64 launcher branded for network ID in client folder DIR.
#   branded_client DIR ID
branded_client() {
  [ -f "$LAUNCHER" ] || { echo "missing $LAUNCHER: build the win64 tree first" >&2; exit 1; }
  mkdir -p "$1"
  "$QGTOOL" brand "$LAUNCHER" "$1/questgate.exe" --title bench --list-url http://127.0.0.1:9/list.txt \
    --network-id "$2" >/dev/null
}

# --- Patch day -----------------------------------------------------------------------
# PATCH_FILES files of 4 to 64 KiB behind a proxy that adds a round trip of
# RTT_MS in front of nginx: qgtool update applying them as Check 1 items
# against curl fetching the same addresses on up to 4 parallel connections.
# One round each: the pass takes minutes.
if wanted patch-day; then
start_nginx
PATCH_FILES=${QG_BENCH_PATCH_FILES:-2000}
RTT_MS=${QG_BENCH_RTT_MS:-40}
PROXY_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$ROOT/bench/delay_proxy.py" "$PROXY_PORT" "$PORT" "$RTT_MS" > "$WORK/proxy.out" &
PROXY_PID=$!
for _ in $(seq 100); do grep -q ready "$WORK/proxy.out" 2>/dev/null && break; sleep 0.1; done
mkdir -p "$WORK/www/p"
python3 - "$WORK" "$PATCH_FILES" "http://127.0.0.1:$PROXY_PORT/p" <<'PY'
import hashlib, random, sys
work, count, base = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(17)
items, config = [], []
for i in range(count):
    name = f"f{i:05d}.bin"
    data = rng.randbytes(rng.randint(4096, 65536))
    open(f"{work}/www/p/{name}", "wb").write(data)
    digest = hashlib.md5(data).hexdigest()
    items.append(f'<Item SDir="data\\" FName="{name}" DUrl="{base}/{name}" ZIP="0" Check="1" DType="0" Date="0" '
                 f'VAR="0" MD5="" ID="{digest}">{name}</Item>')
    config.append(f'url = "{base}/{name}"\noutput = "{work}/curl-out/{name}"')
open(f"{work}/patch.xml", "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<List><ServerList><Group Name="bench" Expanded="1"><Server Name="one">'
    '<Entry Addrs="127.0.0.1" Port="7000">one</Entry></Server></Group></ServerList><Url/><UpDate>'
    + "".join(items) + "</UpDate></List>\n")
open(f"{work}/curl.cfg", "w").write("\n".join(config) + "\n")
PY
"$QGTOOL" make-list "$WORK/patch.xml" "$WORK/patch.txt" --markers
branded_client "$WORK/patch-client" 9200
patch_pass() { rm -rf "$WORK/patch-client/data" "$WORK/patch-client/Down"; "$QGTOOL" update "$WORK/patch-client" --list "$WORK/patch.txt"; }
curl_all() { rm -rf "$WORK/curl-out"; mkdir "$WORK/curl-out"; curl -s --no-progress-meter --fail --parallel --parallel-max 4 -K "$WORK/curl.cfg"; }
read -r ours theirs < <(compare patch_pass curl_all 1)
diff -rq "$WORK/www/p" "$WORK/patch-client/data" >/dev/null || { echo "patch day: the client differs" >&2; exit 1; }
diff -rq "$WORK/www/p" "$WORK/curl-out" >/dev/null || { echo "patch day: curl's files differ" >&2; exit 1; }
echo "patch day: $PATCH_FILES files at ${RTT_MS} ms round trip: qgtool update ${ours} s," \
     "curl --parallel-max 4 ${theirs} s, ratio $(ratio "$ours" "$theirs") (goal <= 1.20)"
fi

# --- Second start ------------------------------------------------------------------
# A client folder of 2 GiB in 100 files, each the target of a Check 3 item
# whose MD5 names it: every pass finds everything up to date. The files were
# written long ago, as an installed client's are. The first pass after the
# cache file is removed reads every file; the second takes the digests from
# the cache.
if wanted second-start; then
CLIENT=$WORK/client
branded_client "$CLIENT" 9100
mkdir -p "$CLIENT/data"
items=""
for i in $(seq -w 1 100); do
  head -c $((2048 * 1024 * 1024 / 100)) /dev/urandom > "$CLIENT/data/part$i.wil"
  digest=$(md5sum "$CLIENT/data/part$i.wil" | cut -d' ' -f1)
  items+="<Item SDir=\"data\\\" FName=\"part$i.wil\" DUrl=\"http://127.0.0.1:9/part$i.wil\" ZIP=\"0\" Check=\"3\""
  items+=" DType=\"0\" Date=\"0\" VAR=\"0\" MD5=\"$digest\" ID=\"$digest\">part $i</Item>"
done
cat > "$WORK/list.xml" <<LIST
<?xml version="1.0" encoding="UTF-8"?>
<List><ServerList><Group Name="bench" Expanded="1"><Server Name="one"><Entry Addrs="127.0.0.1" Port="7000">one</Entry>
</Server></Group></ServerList><Url/><UpDate>$items</UpDate></List>
LIST
"$QGTOOL" make-list "$WORK/list.xml" "$WORK/list.txt" --markers
find "$CLIENT" -type f -exec touch -d '2 days ago' {} +
cat "$CLIENT"/data/* > /dev/null  # the first pass reads from the page cache too
first_pass() { rm -f "$CLIENT/questgate.9100.digests"; "$QGTOOL" update "$CLIENT" --list "$WORK/list.txt"; }
second_pass() { "$QGTOOL" update "$CLIENT" --list "$WORK/list.txt"; }
first_pass >/dev/null
read -r first second < <(compare first_pass second_pass)
[ -f "$CLIENT/questgate.9100.digests" ] || { echo "second start: no digest cache was written" >&2; exit 1; }
echo "second start: first pass ${first} s, second pass ${second} s, ratio $(ratio "$second" "$first" 4) (goal <= 0.02)"
fi
