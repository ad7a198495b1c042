# SPDX-License-Identifier: Zlib
"""The slow link's carrier, a process of its own so that the tests'
threads (and the interpreter lock they share) never hold its chunks back.

Usage: slow_link.py LISTENING_FD TARGET DELAY

Takes the connections on the listening socket LISTENING_FD, connects each
to the Unix socket TARGET (a leading "@" for an abstract name), and
carries every chunk DELAY seconds late in both directions. Its standard
input is the harness's word, a line each: "stall" (nothing more is
carried either way), "delay SECONDS" (the chunks read from then on are
carried that late), "hold SECONDS" (nothing is carried for that long, a
hiccup); its end (the harness closed it, or is gone) ends the carrier.
"""

import collections
import selectors
import socket
import sys
import time


def main():
    listening = socket.socket(fileno=int(sys.argv[1]))
    target = sys.argv[2].replace("@", "\0", 1) if sys.argv[2].startswith("@") else sys.argv[2]
    delay = float(sys.argv[3])
    chosen = selectors.DefaultSelector()
    chosen.register(listening, selectors.EVENT_READ, "accept")
    chosen.register(sys.stdin.fileno(), selectors.EVENT_READ, "word")
    # For each end, the chunks due to be written to it: (when, bytes);
    # empty bytes carry the other end's shutdown.
    due = {}
    peer = {}
    stalled = False
    held_until = 0.0
    words = b""
    while True:
        waiting = [chunks[0][0] for chunks in due.values() if chunks]
        timeout = max(min(waiting), held_until) - time.monotonic() if waiting and not stalled else None
        for key, _ in chosen.select(None if timeout is None else max(timeout, 0.0)):
            if key.data == "word":
                read = sys.stdin.buffer.read1(256)
                if not read:
                    return
                words += read
                while b"\n" in words:
                    line, words = words.split(b"\n", 1)
                    word, _, seconds = line.decode().partition(" ")
                    if word == "stall":
                        stalled = True
                    elif word == "delay":
                        delay = float(seconds)
                    elif word == "hold":
                        held_until = time.monotonic() + float(seconds)
            elif key.data == "accept":
                client, _ = listening.accept()
                upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                upstream.connect(target)
                for end, other in ((client, upstream), (upstream, client)):
                    peer[end] = other
                    due[end] = collections.deque()
                    chosen.register(end, selectors.EVENT_READ, "carry")
            else:
                source = key.fileobj
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    chosen.unregister(source)
                due[peer[source]].append((time.monotonic() + delay, data))
        now = time.monotonic()
        if stalled or now < held_until:
            continue
        for sink, chunks in due.items():
            while chunks and chunks[0][0] <= now:
                _, data = chunks.popleft()
                try:
                    if data:
                        sink.sendall(data)
                    else:
                        sink.shutdown(socket.SHUT_WR)
                except OSError:
                    chunks.clear()


if __name__ == "__main__":
    main()
