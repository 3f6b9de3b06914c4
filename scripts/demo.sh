#!/bin/bash
# Demo: VQ with simulated cameras on loopback, in a fresh program folder
# that already lists them and opens them in the live grid; the folder is
# removed again when VQ ends.
#
#   scripts/demo.sh [CAMERAS]        (default 4, at most 16)
#
# Starts tools/devsim (the cameras' device-message ports) and the cameras'
# RTSP streams (tests/video/ip_cameras.py: one port per camera, at the
# addresses VQ builds for an IP camera), writes Config/DevInfo.xml and
# Config/Recover.xml into a new folder, and runs VQ on it. Log in as
# "admin". Everything listens on 127.0.0.1 only and stops when VQ ends.
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-4}
[ $# -gt 0 ] && shift
if ! [[ "$N" =~ ^[0-9]+$ ]] || [ "$N" -lt 1 ] || [ "$N" -gt 16 ]; then
  echo "usage: $0 [CAMERAS 1..16]" >&2
  exit 2
fi
BUILD=${VQ_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target VQ devsim

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/vq-demo.XXXXXX")
# When VQ ends (or the script stops early) the simulators are ended and the
# demo's own program folder goes; nothing outside it is touched.
cleanup() {
  exec 3>&- 4>&-
  wait 2>/dev/null || true
  case "$DEMO" in
  "${TMPDIR:-/tmp}"/vq-demo.??????) rm -rf -- "$DEMO" ;;
  esac
}
trap cleanup EXIT
cp -r "$BUILD/app/Images" "$BUILD/app/lang" "$DEMO/" 2>/dev/null || true
[ -x "$BUILD/app/Watch" ] && cp "$BUILD/app/Watch" "$DEMO/"
mkdir -p "$DEMO/Config"

# Both simulators end when their standard input closes (the fifos below are
# held open by this script until VQ ends).
mkfifo "$DEMO/devsim.in" "$DEMO/cams.in"
DEVSIM=$(find "$BUILD" -type f -name devsim -perm -u+x | head -1)
"$DEVSIM" --cameras "$N" --search-port -1 --no-rtsp <"$DEMO/devsim.in" >"$DEMO/devsim.out" 2>"$DEMO/devsim.err" &
exec 3>"$DEMO/devsim.in"
/usr/bin/python3 tests/video/ip_cameras.py --cameras "$N" <"$DEMO/cams.in" >"$DEMO/cams.out" 2>"$DEMO/cams.err" &
exec 4>"$DEMO/cams.in"

for _ in $(seq 300); do
  grep -q '^READY' "$DEMO/devsim.out" 2>/dev/null && grep -q '^READY' "$DEMO/cams.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^READY' "$DEMO/devsim.out" || { echo "devsim did not start:" >&2; cat "$DEMO/devsim.err" >&2; exit 1; }
grep -q '^READY' "$DEMO/cams.out" || { echo "the RTSP cameras did not start:" >&2; cat "$DEMO/cams.err" >&2; exit 1; }
read -r -a RTSP <<<"$(sed -n 's/^READY //p' "$DEMO/cams.out")"
mapfile -t XML < <(sed -n 's/^DEVICE [0-9]* camera XML \([0-9]*\) .*/\1/p' "$DEMO/devsim.out")
# A camera without its device-message port would be listed offline (and one
# without a stream would show nothing): stop rather than start half a demo.
if [ "${#XML[@]}" -ne "$N" ] || [ "${#RTSP[@]}" -ne "$N" ]; then
  echo "expected $N cameras; devsim listed ${#XML[@]}, the RTSP script ${#RTSP[@]}:" >&2
  cat "$DEMO/devsim.out" "$DEMO/cams.out" >&2
  exit 1
fi

# The layout that fits the cameras.
MODE=1
for m in 1 4 9 16; do
  if [ "$N" -le "$m" ]; then MODE=$m; break; fi
done

{
  echo '<?xml version="1.0" encoding="gb2312" ?>'
  echo '<DevInfo>'
  echo '  <DevList>'
  for ((i = 0; i < N; i++)); do
    cat <<XML
    <Dev>
      <DevId>SIMIPC$(printf '%08d' $((i + 1)))</DevId>
      <DevName>Camera $((i + 1))</DevName>
      <GroupName>Default</GroupName>
      <IPAddr>127.0.0.1</IPAddr>
      <DevType>1</DevType>
      <VisitMod>0</VisitMod>
      <VideoPort>${RTSP[$i]}</VideoPort>
      <PtzPort>${XML[$i]}</PtzPort>
      <RtpOverRtsp>1</RtpOverRtsp>
      <LoginName>admin</LoginName>
      <LoginPsw>admin</LoginPsw>
      <Resolution>cif</Resolution>
      <DefRes>cif</DefRes>
    </Dev>
XML
  done
  echo '  </DevList>'
  echo '  <GroupList><Group><GroupName nType="1">Default</GroupName></Group></GroupList>'
  echo '  <AlarmAudio />'
  echo '</DevInfo>'
} >"$DEMO/Config/DevInfo.xml"

{
  echo '<?xml version="1.0" encoding="gb2312"?>'
  echo '<RecoverInfo>'
  for ((i = 0; i < N; i++)); do
    echo "  <SurStauts UserName=\"admin\" DevId=\"SIMIPC$(printf '%08d' $((i + 1)))\" DevName=\"Camera $((i + 1))\" WndNo=\"$i\" MonitorNum=\"0\" DispMode=\"$MODE\" />"
  done
  echo "  <DispStatus UserName=\"admin\" DispMode=\"$MODE\" />"
  echo '</RecoverInfo>'
} >"$DEMO/Config/Recover.xml"

echo "Program folder: $DEMO ($N cameras on 127.0.0.1; log in as admin)"
VQ_MODULE_DIR="$DEMO" "$BUILD/app/VQ" "$@" || true
