#!/bin/bash
# Demo: VQ with simulated devices on loopback, in a fresh program folder
# that already lists the cameras and opens them in the live grid; the folder
# is removed again when VQ ends.
#
#   scripts/demo.sh [CAMERAS]        (default 4, at most 16)
#
# Starts tools/devsim: the cameras (each on its own loopback address with
# its device-message port and RTSP streams) and, not yet listed, a video
# server, a recorder, an H.265 camera, a decoder and an ONVIF camera for the
# device page's search to find and add (configuration -> device management,
# search, select all, add). Writes Config/DevInfo.xml and Config/Recover.xml
# into a new folder and runs VQ on it with its LAN and ONVIF searches aimed
# at the simulator. Log in as "admin". Everything listens on loopback only
# and stops when VQ ends.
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
cmake --build "$BUILD" -j "$(nproc)" --target VQ devsim ZoltConfig zoltsim

DEMO=$(mktemp -d "${TMPDIR:-/tmp}/vq-demo.XXXXXX")
# When VQ ends (or the script stops early) the simulators are ended and the
# demo's own program folder goes; nothing outside it is touched.
cleanup() {
  [ -n "${ZOLTSIM_PID:-}" ] && kill "$ZOLTSIM_PID" 2>/dev/null
  exec 3>&-
  wait 2>/dev/null || true
  case "$DEMO" in
  "${TMPDIR:-/tmp}"/vq-demo.??????) rm -rf -- "$DEMO" ;;
  esac
}
trap cleanup EXIT
cp -r "$BUILD/app/Images" "$BUILD/app/lang" "$DEMO/" 2>/dev/null || true
# The recorder configuration plug-in's own language files.
cp "$BUILD"/app/ZOLTLANG_*.txt "$DEMO/" 2>/dev/null || true
[ -x "$BUILD/app/Watch" ] && cp "$BUILD/app/Watch" "$DEMO/"
# The recorder configuration plug-in beside the program, where the remote
# configuration page loads it.
ZOLTLIB=$(find "$BUILD" -type f -name libZoltConfig.so | head -1)
[ -n "$ZOLTLIB" ] && cp "$ZOLTLIB" "$DEMO/"
mkdir -p "$DEMO/Config"

# devsim ends when its standard input closes (the fifo below is held open
# by this script until VQ ends). The devices take VQ's default device
# password, so the batch add takes them without asking.
DEVPW=907182
mkfifo "$DEMO/devsim.in"
DEVSIM=$(find "$BUILD" -type f -name devsim -perm -u+x | head -1)
"$DEVSIM" --cameras "$N" --h265-cameras 1 --video-servers 1 --decoders 1 --gxl-recorders 1 --onvif 1 \
  --password "$DEVPW" <"$DEMO/devsim.in" >"$DEMO/devsim.out" 2>"$DEMO/devsim.err" &
exec 3>"$DEMO/devsim.in"

for _ in $(seq 300); do
  grep -q '^READY' "$DEMO/devsim.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^READY' "$DEMO/devsim.out" || { echo "devsim did not start:" >&2; cat "$DEMO/devsim.err" >&2; exit 1; }
# "DEVICE i camera ADDRESS XML x VIDEO v ..." of the cameras to list.
mapfile -t ADDR < <(sed -n 's/^DEVICE [0-9]* camera \([0-9.]*\) XML .*/\1/p' "$DEMO/devsim.out")
mapfile -t XML < <(sed -n 's/^DEVICE [0-9]* camera [0-9.]* XML \([0-9]*\) .*/\1/p' "$DEMO/devsim.out")
mapfile -t VIDEO < <(sed -n 's/^DEVICE [0-9]* camera [0-9.]* XML [0-9]* VIDEO \([0-9]*\) .*/\1/p' "$DEMO/devsim.out")
SEARCH=$(sed -n 's/^SEARCH \([0-9.]*\) \([0-9]*\)$/\1:\2/p' "$DEMO/devsim.out")
ONVIF_SEARCH=$(sed -n 's/^ONVIF-SEARCH \([0-9.]*\) \([0-9]*\)$/\1:\2/p' "$DEMO/devsim.out")
# A camera without its ports or streams would be listed offline or show
# nothing: stop rather than start half a demo.
if [ "${#XML[@]}" -ne "$N" ] || [ "${#VIDEO[@]}" -ne "$N" ] || ! grep -q '^STREAMS' "$DEMO/devsim.out"; then
  echo "expected $N cameras with streams; devsim said:" >&2
  cat "$DEMO/devsim.out" "$DEMO/devsim.err" >&2
  exit 1
fi

# The recorder of the maker's own family answers the configuration plug-in
# on its address, port 40001 (with the devices' password).
GXL=$(sed -n 's/^DEVICE [0-9]* gxlnvr \([0-9.]*\) XML .*/\1/p' "$DEMO/devsim.out" | head -1)
ZOLTSIM=$(find "$BUILD" -type f -name zoltsim -perm -u+x | head -1)
if [ -n "$GXL" ] && [ -n "$ZOLTSIM" ]; then
  ZOLTSIM_PASSWORD="$DEVPW" "$ZOLTSIM" --address "$GXL" --port 40001 3>&- </dev/null >"$DEMO/zoltsim.out" 2>&1 &
  ZOLTSIM_PID=$!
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
      <IPAddr>${ADDR[$i]}</IPAddr>
      <DevType>1</DevType>
      <VisitMod>0</VisitMod>
      <VideoPort>${VIDEO[$i]}</VideoPort>
      <PtzPort>${XML[$i]}</PtzPort>
      <RtpOverRtsp>1</RtpOverRtsp>
      <LoginName>admin</LoginName>
      <LoginPsw>${DEVPW}</LoginPsw>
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

# Two schedule schemes over the listed cameras, recording all day: the first
# half into MP4 files, the rest into AVI files, one file a minute, under
# $DEMO/rec (VQ_DEMO_REC_DIR to keep them elsewhere).
REC=${VQ_DEMO_REC_DIR:-$DEMO/rec}
mkdir -p "$REC"
HALF=$(((N + 1) / 2))
scheme() { # NAME TYPE FIRST LAST
  echo "  <RecScheme>"
  echo "    <SchemeName>$1</SchemeName><StoragePath1>$REC</StoragePath1><StoragePath2 /><StoragePath3 />"
  echo "    <SaveDate>30</SaveDate><StorageScheme>1</StorageScheme><StartType>0</StartType><OnOff>1</OnOff>"
  echo "    <PreRecTime>0</PreRecTime><RecFileTime>60</RecFileTime><DetRecTime>30</DetRecTime><RecAudio>1</RecAudio>"
  echo "    <RecStreamType>0</RecStreamType><ReccordType>$2</ReccordType>"
  echo "    <Dev>"
  for ((i = $3; i <= $4; i++)); do
    echo "      <DevName DevId=\"SIMIPC$(printf '%08d' "$i")\">Camera $i</DevName>"
  done
  echo "    </Dev>"
  echo "    <RecTimeList><RecTime><TimeDuration>1</TimeDuration><DayOfWeek>8</DayOfWeek><StartTime>00:00:00</StartTime><EndTime>23:59:59</EndTime></RecTime></RecTimeList>"
  echo "  </RecScheme>"
}
# The record settings page makes its default scheme (every camera, all day)
# the first time it finds none of that name, and the demo's own schemes
# could then not be edited for the time conflict with it. So the demo lists
# it already, switched off and without cameras, under its name in the
# language VQ starts in (English when the registry says so, else the
# built-in Simplified Chinese); the file is GB18030 as its declaration says.
REGINI="${XDG_CONFIG_HOME:-$HOME/.config}/VQ/registry.ini"
LANGFILE=zh_CN.txt
grep -q 'Language=English *$' "$REGINI" 2>/dev/null && LANGFILE=en.txt
DEFNAME=$(sed -n 's/^775=//p' "$BUILD/app/lang/$LANGFILE" 2>/dev/null | tr -d '\r' | head -1)
default_scheme() {
  [ -n "$DEFNAME" ] || return 0
  echo "  <RecScheme>"
  echo "    <SchemeName>$DEFNAME</SchemeName><StoragePath1>$REC</StoragePath1><StoragePath2 /><StoragePath3 />"
  echo "    <SaveDate>0</SaveDate><StorageScheme>1</StorageScheme><StartType>0</StartType><OnOff>0</OnOff>"
  echo "    <PreRecTime>5</PreRecTime><RecFileTime>1800</RecFileTime><DetRecTime>60</DetRecTime><RecAudio>0</RecAudio>"
  echo "    <RecStreamType>1</RecStreamType><ReccordType>0</ReccordType>"
  echo "    <Dev />"
  echo "    <RecTimeList><RecTime><TimeDuration>1</TimeDuration><DayOfWeek>8</DayOfWeek><StartTime>00:00:00</StartTime><EndTime>23:59:59</EndTime></RecTime></RecTimeList>"
  echo "  </RecScheme>"
}
{
  echo '<?xml version="1.0" encoding="gb2312"?>'
  echo '<RecInfo>'
  scheme "Demo MP4" 1 1 "$HALF"
  [ "$HALF" -lt "$N" ] && scheme "Demo AVI" 0 $((HALF + 1)) "$N"
  default_scheme
  echo '</RecInfo>'
} | iconv -f UTF-8 -t GB18030 >"$DEMO/Config/RecInfo.xml"

echo "Program folder: $DEMO ($N cameras listed and recorded into $REC, more devices to search for; log in as admin)"
VQ_MODULE_DIR="$DEMO" VQ_LAN_SEARCH_TARGET="$SEARCH" VQ_ONVIF_SEARCH_TARGET="$ONVIF_SEARCH" \
  "$BUILD/app/VQ" "$@" || true
