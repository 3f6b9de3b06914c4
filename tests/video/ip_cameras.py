#!/usr/bin/python3
"""IP cameras on loopback, one RTSP port each, at the camera addresses the
client builds: rtsp://127.0.0.1:PORT/mpeg4 (main) and /mpeg4cif (sub).

The streams are those of the device simulator's RTSP script (H.264 colour
bars with G.711 audio, or with --clip / --sub-clip a pre-encoded clip
looped without re-encoding); this script only mounts them the way an IP
camera does, one camera per port. Prints "READY p1 p2 ..." once every port serves
and exits on SIGTERM, SIGINT or when its standard input closes. It binds
127.0.0.1 only.
"""

import argparse
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "tools", "devsim", "rtsp", "rtsp_server.py")
spec = importlib.util.spec_from_file_location("rtsp_server", SCRIPT)
rtsp_server = importlib.util.module_from_spec(spec)
spec.loader.exec_module(rtsp_server)

from gi.repository import Gst, GstRtspServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cameras", type=int, default=4)
    parser.add_argument("--main-size", type=rtsp_server.parse_size, default=(640, 360))
    parser.add_argument("--sub-size", type=rtsp_server.parse_size, default=(320, 180))
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--clip", default="",
                        help="raw H.264 clip the main paths loop (no live encode); "
                             "named *.h265 or *.hevc, an H.265 one")
    parser.add_argument("--sub-clip", default="",
                        help="raw H.264 clip the sub paths loop")
    parser.add_argument("--ports", default="",
                        help="comma-separated ports, one a camera (default: free ports)")
    args = parser.parse_args()
    ports = [int(p) for p in args.ports.split(",") if p] if args.ports else []
    if ports and len(ports) != args.cameras:
        parser.error("give one port a camera")
    if not 1 <= args.cameras <= 100:  # the largest layout
        parser.error("cameras must be 1..100")

    Gst.init(None)
    main_clip, sub_clip = rtsp_server.load_clips(parser, args)
    servers = []
    for k in range(args.cameras):
        server = GstRtspServer.RTSPServer()
        server.set_address(rtsp_server.BIND_ADDRESS)
        server.set_service(str(ports[k]) if ports else "0")
        mounts = server.get_mount_points()
        for path, size, clip, name in (("/mpeg4", args.main_size, main_clip, args.clip),
                                       ("/mpeg4cif", args.sub_size, sub_clip, args.sub_clip)):
            mounts.add_factory(path, rtsp_server.make_factory(size, args.fps, not args.no_audio, clip,
                                                              "Camera {}".format(k + 1),
                                                              rtsp_server.clip_is_h265(name or "")))
        if server.attach(None) == 0:
            print("ERROR cannot bind", file=sys.stderr, flush=True)
            return 1
        servers.append(server)

    return rtsp_server.serve("READY " + " ".join(str(s.get_bound_port()) for s in servers))


if __name__ == "__main__":
    sys.exit(main())
