#!/usr/bin/python3
"""Synthetic cameras on loopback: GStreamer's RTSP server.

Serves rtsp://127.0.0.1:PORT/camK/main and rtsp://127.0.0.1:PORT/camK/sub
for K = 1..N. Each stream carries H.264 video (colour bars from
videotestsrc, encoded by x264enc) and G.711 mu-law audio (a sine tone).
The sub stream is smaller than the main stream. Every client of one path
shares one encoder, so a test that opens a stream twice costs one encode.

With --clip FILE (and --sub-clip FILE) a path serves a pre-encoded H.264
clip instead (raw Annex B, every access unit opened by an access unit
delimiter), looped for as long as clients watch, without re-encoding: the
load of many large live encodes would starve the client being measured.

Prints "READY <port>" on stdout once it serves, and exits on SIGTERM,
SIGINT or when its standard input is closed (so a launcher that dies
takes the server with it). It binds 127.0.0.1 only.

With --device ID,ADDRESS,PORT,KIND[,CHANNELS] (repeated) it serves the
device simulator's devices instead, each on its own loopback address and
port, at the paths the client builds for the device's kind:
  camera  /mpeg4 (main), /mpeg4cif (sub)
  dvs     /h264-10, /h264-20, /h264-30, /h264-40 (main size), /h264cif (sub)
  nvr     /mpeg4-N (main), /mpeg4cif-N (sub) for channels N = 1..CHANNELS
It then prints "READY DEVICES <n>" and reads commands on standard input,
one a line: "move ID ADDRESS" closes the device's server (and its clients)
and serves the same paths on the same port at the new address.
"""

import argparse
import os
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

BIND_ADDRESS = "127.0.0.1"


def parse_size(text):
    try:
        w, h = text.lower().split("x", 1)
        w, h = int(w), int(h)
    except ValueError:
        raise argparse.ArgumentTypeError("size must be WIDTHxHEIGHT")
    if not (16 <= w <= 7680 and 16 <= h <= 4320) or w % 2 or h % 2:
        raise argparse.ArgumentTypeError("size out of range or odd")
    return w, h


def sound_line():
    return (
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! "
        "audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
        "rtppcmupay name=pay1 pt=0"
    )


def overlay_line(label, height):
    """The camera's name at the top left and a running clock at the top
    right, so that an operator (and a test) tells the cameras apart; empty
    when there is no label or the text elements are not installed."""
    if not label or not (Gst.ElementFactory.find("textoverlay")
                         and Gst.ElementFactory.find("clockoverlay")):
        return ""
    font = "Sans {}".format(max(8, height // 24))
    safe = "".join(c for c in label if c.isalnum() or c in " -_")
    return (
        'textoverlay text="{t}" valignment=top halignment=left font-desc="{f}" ! '
        'clockoverlay valignment=top halignment=right font-desc="{f}" time-format="%H:%M:%S" ! '
    ).format(t=safe, f=font)


def launch_line(width, height, fps, audio, label=None):
    # key-int-max = fps: a key frame every second, so a new client shows a
    # picture within a second. zerolatency keeps x264 from holding frames.
    kbps = max(200, width * height * fps // 4000)
    video = (
        "videotestsrc is-live=true pattern=smpte ! "
        "video/x-raw,width={w},height={h},framerate={f}/1 ! "
        + overlay_line(label, height) +
        "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={f} "
        "bitrate={b} ! video/x-h264,profile=baseline ! "
        "rtph264pay name=pay0 pt=96 config-interval=-1"
    ).format(w=width, h=height, f=fps, b=kbps)
    if not audio:
        return "( " + video + " )"
    return "( " + video + " " + sound_line() + " )"


NAL_AUD = 9
NAL_IDR = 5
HEVC_NAL_AUD = 35


def clip_is_h265(path):
    """An H.265 clip is named *.h265 or *.hevc; anything else is H.264."""
    return path.lower().endswith((".h265", ".hevc"))


def read_clip(path):
    """The access units of a raw H.264 (or, named *.h265, H.265) clip as
    (bytes, is_key), each AU without its delimiter. Every AU of the clip
    must begin with an access unit delimiter (x264's and x265's aud=1 write
    one); the first must be a key frame, so that the loop starts over
    cleanly."""
    h265 = clip_is_h265(path)
    with open(path, "rb") as f:
        data = f.read()
    # Start codes: 00 00 01, the NAL header after it. A four-byte start
    # code's leading zero belongs to the previous NAL's trailing zeros.
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    units = []
    au_begin = None
    key = False
    for n, pos in enumerate(starts):
        head = data[pos + 3] if pos + 3 < len(data) else 0
        nal_type = (head >> 1) & 0x3F if h265 else head & 0x1F
        begin = pos - 1 if pos > 0 and data[pos - 1] == 0 else pos
        if nal_type == (HEVC_NAL_AUD if h265 else NAL_AUD):
            if au_begin is not None:
                units.append((data[au_begin:begin], key))
            # The AU proper starts with the NAL after the delimiter.
            au_begin = starts[n + 1] if n + 1 < len(starts) else len(data)
            if au_begin > 0 and data[au_begin - 1] == 0:
                au_begin -= 1
            key = False
        elif (16 <= nal_type <= 21) if h265 else nal_type == NAL_IDR:
            key = True
    if au_begin is not None and au_begin < len(data):
        units.append((data[au_begin:], key))
    if not units or not units[0][1]:
        raise ValueError("{}: no access unit delimiters, or it does not "
                         "start with a key frame".format(path))
    return units


def clip_launch_line(audio, h265=False):
    codec = "h265" if h265 else "h264"
    video = (
        "appsrc name=clip is-live=false format=time "
        "caps=video/x-{c},stream-format=byte-stream,alignment=au ! "
        "rtp{c}pay name=pay0 pt=96 config-interval=-1"
    ).format(c=codec)
    if not audio:
        return "( " + video + " )"
    return "( " + video + " " + sound_line() + " )"


class ClipFeed:
    """Hands a clip's access units to one media's appsrc, looping, with
    time stamps that keep growing across the loop (so RTP time stamps run
    on as a camera's do)."""

    def __init__(self, units, fps):
        self.units = units
        self.frame_ns = Gst.SECOND // fps
        self.n = 0

    def on_need_data(self, src, _length):
        data, key = self.units[self.n % len(self.units)]
        buf = Gst.Buffer.new_wrapped(data)
        buf.pts = buf.dts = self.n * self.frame_ns
        buf.duration = self.frame_ns
        if not key:
            buf.set_flags(Gst.BufferFlags.DELTA_UNIT)
        self.n += 1
        src.emit("push-buffer", buf)


def make_factory(size, fps, audio, clip_units=None, label=None, h265=False):
    """A shared media factory for one path: live colour bars of size with
    the label and a clock drawn in, or the clip's access units when
    clip_units is given (H.265 ones with h265)."""
    factory = GstRtspServer.RTSPMediaFactory()
    if clip_units is None:
        factory.set_launch(launch_line(size[0], size[1], fps, audio, label))
    else:
        factory.set_launch(clip_launch_line(audio, h265))

        def on_configure(_factory, media):
            src = media.get_element().get_by_name_recurse_up("clip")
            src.connect("need-data", ClipFeed(clip_units, fps).on_need_data)

        factory.connect("media-configure", on_configure)
    factory.set_shared(True)
    # Loopback only: no multicast, RTP over UDP or interleaved TCP.
    factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP | GstRtsp.RTSPLowerTrans.TCP)
    return factory


def load_clips(parser, args):
    """The main and sub clips' access units (None where not given)."""
    clips = []
    for path in (args.clip, args.sub_clip):
        if not path:
            clips.append(None)
            continue
        try:
            clips.append(read_clip(path))
        except (OSError, ValueError) as e:
            parser.error(str(e))
    return clips


DEVICE_KINDS = ("camera", "dvs", "nvr")


def parse_device(text):
    """ID,ADDRESS,PORT,KIND[,CHANNELS] of --device."""
    parts = text.split(",")
    try:
        if len(parts) not in (4, 5) or parts[3] not in DEVICE_KINDS:
            raise ValueError
        dev_id, port = int(parts[0]), int(parts[2])
        channels = int(parts[4]) if len(parts) == 5 else 1
        socket_address(parts[1])
        if not (0 <= dev_id and 1 <= port <= 65535 and 1 <= channels <= 64):
            raise ValueError
    except ValueError:
        raise argparse.ArgumentTypeError("device must be ID,ADDRESS,PORT,camera|dvs|nvr[,CHANNELS]")
    return dev_id, parts[1], port, parts[3], channels


def socket_address(text):
    """A dotted IPv4 address, or ValueError."""
    octets = text.split(".")
    if len(octets) != 4 or not all(o.isdigit() and int(o) <= 255 for o in octets):
        raise ValueError
    return text


def device_paths(kind, channels):
    """(path, is_main) of a device kind, as the client builds them."""
    if kind == "camera":
        return [("/mpeg4", True), ("/mpeg4cif", False)]
    if kind == "dvs":
        return [("/h264-{}".format(r), True) for r in (10, 20, 30, 40)] + [("/h264cif", False)]
    paths = []
    for n in range(1, channels + 1):
        paths += [("/mpeg4-{}".format(n), True), ("/mpeg4cif-{}".format(n), False)]
    return paths


class DeviceServers:
    """One RTSP server per simulated device, on the device's own address."""

    def __init__(self, args, clips):
        self.args = args
        self.clips = clips
        self.devices = {}  # id -> [address, port, kind, channels, server, source id]

    def serve(self, dev_id, address, port, kind, channels):
        args = self.args
        server = GstRtspServer.RTSPServer()
        server.set_address(address)
        server.set_service(str(port))
        mounts = server.get_mount_points()
        for path, is_main in device_paths(kind, channels):
            size = args.main_size if is_main else args.sub_size
            clip = self.clips[0] if is_main else self.clips[1]
            mounts.add_factory(path, make_factory(size, args.fps, not args.no_audio, clip,
                                                  "{} {}".format(address, path)))
        source = server.attach(None)
        if source == 0:
            print("ERROR device {} cannot bind {}:{}".format(dev_id, address, port),
                  file=sys.stderr, flush=True)
            server = None
        self.devices[dev_id] = [address, port, kind, channels, server, source]
        return source != 0

    def close(self, dev_id):
        entry = self.devices.get(dev_id)
        if not entry or entry[4] is None:
            return
        server = entry[4]
        GLib.Source.remove(entry[5])
        server.client_filter(lambda _s, _c: GstRtspServer.RTSPFilterResult.REMOVE)
        entry[4] = None

    def command(self, line):
        words = line.split()
        if len(words) == 3 and words[0] == "move":
            try:
                dev_id, address = int(words[1]), socket_address(words[2])
            except ValueError:
                return
            entry = self.devices.get(dev_id)
            if entry is None:
                return
            self.close(dev_id)
            self.serve(dev_id, address, entry[1], entry[2], entry[3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0,
                        help="TCP port of the RTSP server; 0 picks a free one")
    parser.add_argument("--cameras", type=int, default=1,
                        help="number of cameras (camK, K = 1..N)")
    parser.add_argument("--main-size", type=parse_size, default=(640, 360))
    parser.add_argument("--sub-size", type=parse_size, default=(320, 180))
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--no-audio", action="store_true",
                        help="video only")
    parser.add_argument("--clip", default="",
                        help="raw H.264 clip the main paths loop (no live encode)")
    parser.add_argument("--sub-clip", default="",
                        help="raw H.264 clip the sub paths loop")
    parser.add_argument("--user", default="",
                        help="with --password: clients must log in (digest)")
    parser.add_argument("--password", default="")
    parser.add_argument("--device", type=parse_device, action="append", default=[],
                        help="ID,ADDRESS,PORT,camera|dvs|nvr[,CHANNELS]: serve a simulated device")
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        parser.error("port out of range")
    if not 1 <= args.cameras <= 256:
        parser.error("cameras must be 1..256")
    if not 1 <= args.fps <= 60:
        parser.error("fps must be 1..60")

    if bool(args.user) != bool(args.password):
        parser.error("--user and --password go together")

    Gst.init(None)
    main_clip, sub_clip = load_clips(parser, args)
    if args.device:
        devices = DeviceServers(args, (main_clip, sub_clip))
        for dev in args.device:
            devices.serve(*dev)
        return serve("READY DEVICES {}".format(len(args.device)), devices.command)
    server = GstRtspServer.RTSPServer()
    server.set_address(BIND_ADDRESS)
    server.set_service(str(args.port))
    if args.user:
        # Digest only: the password never crosses the wire in clear.
        auth = GstRtspServer.RTSPAuth()
        auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
    mounts = server.get_mount_points()
    for k in range(1, args.cameras + 1):
        for name, size, clip in (("main", args.main_size, main_clip),
                                 ("sub", args.sub_size, sub_clip)):
            factory = make_factory(size, args.fps, not args.no_audio, clip, "Camera {}".format(k))
            if args.user:
                factory.add_role_from_structure(Gst.Structure.new_from_string(
                    "viewer, media.factory.access=(boolean)true, "
                    "media.factory.construct=(boolean)true"))
            mounts.add_factory("/cam{}/{}".format(k, name), factory)

    if server.attach(None) == 0:
        print("ERROR cannot bind {}:{}".format(BIND_ADDRESS, args.port),
              file=sys.stderr, flush=True)
        return 1
    return serve("READY {}".format(server.get_bound_port()))


def serve(ready_line, on_command=None):
    """Prints the ready line and runs the attached servers until standard
    input closes or SIGTERM / SIGINT arrives; whole lines read on standard
    input go to on_command."""
    loop = GLib.MainLoop()
    pending = [b""]

    def on_stdin(fd, condition):
        if condition & (GLib.IO_HUP | GLib.IO_ERR):
            loop.quit()
            return False
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            loop.quit()
            return False
        pending[0] += data
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            if on_command:
                on_command(line.decode("ascii", "replace"))
        if len(pending[0]) > 4096:
            pending[0] = b""
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, on_stdin)
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    print(ready_line, flush=True)
    loop.run()
    return 0

if __name__ == "__main__":
    sys.exit(main())
