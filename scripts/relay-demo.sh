#!/bin/bash
# Two clients on one relay platform, all on loopback: client A lists the
# simulated cameras and serves them to the platform; client B logs in to the
# same platform and lists them under its account, where a double click
# plays one and the PTZ panel steers it (the device simulator logs what it
# receives in the demo folder's devsim.out).
#
#   scripts/relay-demo.sh [CAMERAS]      (default 2, at most 8)
#
# tools/relaysim runs in routing mode; each client has its own program
# folder, configuration folder and node name (VQ_LOCAL_MAC). Log in to both
# as "admin". Everything stops when both clients have ended.
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-2}
if ! [[ "$N" =~ ^[0-9]+$ ]] || [ "$N" -lt 1 ] || [ "$N" -gt 8 ]; then
  echo "usage: $0 [CAMERAS 1..8]" >&2
  exit 2
fi
BUILD=${VQ_RUN_BUILD_DIR:-build-release}
if [ -z "${VQ_RUN_BUILD_DIR:-}" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target VQ devsim relaysim
fi
DEMO=$(mktemp -d "${TMPDIR:-/tmp}/vq-relay.XXXXXX")
cleanup() {
  [ -n "${SIM_PID:-}" ] && kill "$SIM_PID" 2>/dev/null
  exec 3>&-
  wait 2>/dev/null || true
  case "$DEMO" in
  "${TMPDIR:-/tmp}"/vq-relay.??????) rm -rf -- "$DEMO" ;;
  esac
}
trap cleanup EXIT

DEVPW=907182
mkfifo "$DEMO/devsim.in"
"$(find "$BUILD" -type f -name devsim -perm -u+x | head -1)" --cameras "$N" --password "$DEVPW" \
  <"$DEMO/devsim.in" >"$DEMO/devsim.out" 2>"$DEMO/devsim.err" &
exec 3>"$DEMO/devsim.in"
for _ in $(seq 300); do
  grep -q '^READY' "$DEMO/devsim.out" 2>/dev/null && break
  sleep 0.1
done
mapfile -t ADDR < <(sed -n 's/^DEVICE [0-9]* camera \([0-9.]*\) XML .*/\1/p' "$DEMO/devsim.out")
mapfile -t XML < <(sed -n 's/^DEVICE [0-9]* camera [0-9.]* XML \([0-9]*\) .*/\1/p' "$DEMO/devsim.out")
mapfile -t VIDEO < <(sed -n 's/^DEVICE [0-9]* camera [0-9.]* XML [0-9]* VIDEO \([0-9]*\) .*/\1/p' "$DEMO/devsim.out")
[ "${#XML[@]}" -eq "$N" ] || { echo "devsim did not start:" >&2; cat "$DEMO/devsim.err" >&2; exit 1; }

# The platform; its port comes from its first line. The login is admin with
# the MD5 text of "123456".
PASS=E10ADC3949BA59ABBE56E057F20F883E
"$(find "$BUILD" -type f -name relaysim -perm -u+x | head -1)" --route 0 admin "$PASS" >"$DEMO/relaysim.out" 2>&1 &
SIM_PID=$!
for _ in $(seq 300); do
  grep -q 'listening' "$DEMO/relaysim.out" 2>/dev/null && break
  sleep 0.1
done
PORT=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DEMO/relaysim.out" | head -1)
[ -n "$PORT" ] || { echo "relaysim did not start" >&2; exit 1; }

for side in A B; do
  mkdir -p "$DEMO/$side/Config" "$DEMO/$side/xdg"
  cp -r "$BUILD/app/Images" "$BUILD/app/lang" "$DEMO/$side/" 2>/dev/null || true
  cat >"$DEMO/$side/Config/VssInfo.xml" <<XML
<?xml version="1.0" encoding="gb2312" ?>
<VssList>
  <Vq2Node DevName="Relay" IPAddr="127.0.0.1" LoginName="admin" Password="$PASS" nPort="$PORT" />
</VssList>
XML
done
{
  echo '<?xml version="1.0" encoding="gb2312" ?>'
  echo '<DevInfo><DevList>'
  for ((i = 0; i < N; i++)); do
    echo "<Dev><DevId>RELAYIPC$i</DevId><DevName>Camera $((i + 1))</DevName><GroupName>Default</GroupName>"
    echo "<IPAddr>${ADDR[$i]}</IPAddr><DevType>1</DevType><VisitMod>0</VisitMod><VideoPort>${VIDEO[$i]}</VideoPort>"
    echo "<PtzPort>${XML[$i]}</PtzPort><RtpOverRtsp>1</RtpOverRtsp><LoginName>admin</LoginName>"
    echo "<LoginPsw>${DEVPW}</LoginPsw><Resolution>cif</Resolution><DefRes>cif</DefRes></Dev>"
  done
  echo '</DevList><GroupList><Group><GroupName nType="1">Default</GroupName></Group></GroupList><AlarmAudio /></DevInfo>'
} >"$DEMO/A/Config/DevInfo.xml"

echo "Platform on 127.0.0.1:$PORT; client A serves $N camera(s), client B plays them (folders under $DEMO)"
XDG_CONFIG_HOME="$DEMO/A/xdg" VQ_MODULE_DIR="$DEMO/A" VQ_LOCAL_MAC=02-00-00-00-0A-01 "$BUILD/app/VQ" "$@" &
A_PID=$!
XDG_CONFIG_HOME="$DEMO/B/xdg" VQ_MODULE_DIR="$DEMO/B" VQ_LOCAL_MAC=02-00-00-00-0B-01 "$BUILD/app/VQ" "$@" &
B_PID=$!
wait "$A_PID" "$B_PID" || true
