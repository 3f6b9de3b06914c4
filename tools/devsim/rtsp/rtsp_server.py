#!/usr/bin/python3
"""Synthetic cameras on loopback: GStreamer's RTSP server.

Serves rtsp://127.0.0.1:PORT/camK/main and rtsp://127.0.0.1:PORT/camK/sub
for K = 1..N. Each stream carries H.264 video (colour bars from
videotestsrc, encoded by x264enc) and G.711 mu-law audio (a sine tone).
The sub stream is smaller than the main stream. Every client of one path
shares one encoder, so a test that opens a stream twice costs one encode.

Prints "READY <port>" on stdout once it serves, and exits on SIGTERM,
SIGINT or when its standard input is closed (so a launcher that dies
takes the server with it). It binds 127.0.0.1 only.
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


def launch_line(width, height, fps, audio):
    # key-int-max = fps: a key frame every second, so a new client shows a
    # picture within a second. zerolatency keeps x264 from holding frames.
    kbps = max(200, width * height * fps // 4000)
    video = (
        "videotestsrc is-live=true pattern=smpte ! "
        "video/x-raw,width={w},height={h},framerate={f}/1 ! "
        "x264enc tune=zerolatency speed-preset=ultrafast key-int-max={f} "
        "bitrate={b} ! video/x-h264,profile=baseline ! "
        "rtph264pay name=pay0 pt=96 config-interval=-1"
    ).format(w=width, h=height, f=fps, b=kbps)
    if not audio:
        return "( " + video + " )"
    sound = (
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.3 ! "
        "audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
        "rtppcmupay name=pay1 pt=0"
    )
    return "( " + video + " " + sound + " )"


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
    parser.add_argument("--user", default="",
                        help="with --password: clients must log in (digest)")
    parser.add_argument("--password", default="")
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
        for name, (w, h) in (("main", args.main_size), ("sub", args.sub_size)):
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch(launch_line(w, h, args.fps, not args.no_audio))
            factory.set_shared(True)
            if args.user:
                factory.add_role_from_structure(Gst.Structure.new_from_string(
                    "viewer, media.factory.access=(boolean)true, "
                    "media.factory.construct=(boolean)true"))
            # Loopback only: no multicast, RTP over UDP or interleaved TCP.
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP
                                  | GstRtsp.RTSPLowerTrans.TCP)
            mounts.add_factory("/cam{}/{}".format(k, name), factory)

    if server.attach(None) == 0:
        print("ERROR cannot bind {}:{}".format(BIND_ADDRESS, args.port),
              file=sys.stderr, flush=True)
        return 1
    return serve("READY {}".format(server.get_bound_port()))


def serve(ready_line):
    """Prints the ready line and runs the attached servers until standard
    input closes or SIGTERM / SIGINT arrives."""
    loop = GLib.MainLoop()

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
