#!/usr/bin/python3
"""Decodes a media file with GStreamer's decodebin to the end and prints
what came out:

    video FRAMES audio SECONDS

FRAMES counts the decoded pictures, SECONDS the length of the decoded
sound. Exits 1, with the message on standard error, when GStreamer posts
an error or no stream decodes; 2 when it does not finish within the time
given (--timeout, seconds)."""

import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--timeout", type=int, default=60)
    args = parser.parse_args()
    Gst.init(None)
    pipeline = Gst.Pipeline.new("decode")
    src = Gst.ElementFactory.make("filesrc")
    src.set_property("location", args.file)
    dec = Gst.ElementFactory.make("decodebin")
    pipeline.add(src)
    pipeline.add(dec)
    src.link(dec)
    counts = {"video": 0, "audio_ns": 0, "audio_samples": 0, "rate": 0}

    def on_video(_sink, _buf, _pad):
        counts["video"] += 1

    def on_audio(_sink, buf, pad):
        caps = pad.get_current_caps()
        if caps:
            s = caps.get_structure(0)
            ok, rate = s.get_int("rate")
            ok2, channels = s.get_int("channels")
            fmt = s.get_string("format") or ""
            width = 4 if fmt.startswith(("F32", "S32")) else 2 if fmt.startswith(("S16", "U16")) else 1
            if ok and ok2 and rate > 0 and channels > 0:
                counts["audio_samples"] += buf.get_size() // (width * channels)
                counts["rate"] = rate
                return
        if buf.duration != Gst.CLOCK_TIME_NONE:
            counts["audio_ns"] += buf.duration

    def on_pad(_dec, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        name = caps.get_structure(0).get_name()
        if not name.startswith(("video/", "audio/")):
            return
        queue = Gst.ElementFactory.make("queue")
        sink = Gst.ElementFactory.make("fakesink")
        sink.set_property("sync", False)
        sink.set_property("signal-handoffs", True)
        sink.connect("handoff", on_video if name.startswith("video/") else on_audio)
        pipeline.add(queue)
        pipeline.add(sink)
        queue.link(sink)
        pad.link(queue.get_static_pad("sink"))
        queue.sync_state_with_parent()
        sink.sync_state_with_parent()

    dec.connect("pad-added", on_pad)
    loop = GLib.MainLoop()
    result = {"code": 0}

    def on_message(_bus, msg):
        if msg.type == Gst.MessageType.EOS:
            loop.quit()
        elif msg.type == Gst.MessageType.ERROR:
            err, dbg = msg.parse_error()
            print("error: {} ({})".format(err.message, dbg), file=sys.stderr)
            result["code"] = 1
            loop.quit()
        elif msg.type == Gst.MessageType.WARNING:
            err, dbg = msg.parse_warning()
            print("warning: {} ({})".format(err.message, dbg), file=sys.stderr)

    def on_timeout():
        print("error: no end within {} s".format(args.timeout), file=sys.stderr)
        result["code"] = 2
        loop.quit()
        return False

    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    GLib.timeout_add_seconds(args.timeout, on_timeout)
    pipeline.set_state(Gst.State.PLAYING)
    loop.run()
    pipeline.set_state(Gst.State.NULL)
    seconds = counts["audio_ns"] / 1e9
    if counts["rate"]:
        seconds += counts["audio_samples"] / counts["rate"]
    if result["code"] == 0 and counts["video"] == 0 and seconds == 0:
        print("error: nothing decoded", file=sys.stderr)
        result["code"] = 1
    print("video {} audio {:.3f}".format(counts["video"], seconds))
    return result["code"]


if __name__ == "__main__":
    sys.exit(main())
