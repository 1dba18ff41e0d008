#!/usr/bin/python3
"""A TCP relay on loopback that delays what it forwards and counts round trips.

    latency_relay.py --upstream 127.0.0.1:5432 --delay-ms 2.5 --stats FILE [--watch-pid PID]

Listens on a free loopback port and prints "listening on 127.0.0.1:PORT". Every
chunk read from either side is written to the other DELAY ms after it arrived
(order kept, reading goes on meanwhile, as a delay on the wire would), so a
DELAY of half a round trip in each direction gives that round trip.

A round trip is counted each time a client sends after the server has answered
(its first send counts too): a stream of COPY data or pipelined statements sent
before any answer is one. On SIGTERM or SIGINT, or when WATCH_PID has ended,
the relay closes everything and writes to STATS one JSON object: connections,
round_trips, bytes_up (client to server) and bytes_down.
"""
import argparse
import asyncio
import json
import os
import signal
import socket
import time

CHUNK = 256 * 1024


class Tally:
    def __init__(self):
        self.connections = 0
        self.round_trips = 0
        self.bytes_up = 0
        self.bytes_down = 0


class Clock:
    bias = 0.0  # seconds a sleep is cut short by, learned from how late they end


clock = Clock()


async def pump(reader, writer, delay, on_chunk):
    """Forwards reader to writer, each chunk DELAY seconds after it arrived."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(maxsize=256)

    async def forward():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            # The loop's timers wake a millisecond late or more, which would
            # add a third to a 5 ms round trip: sleep on the loop until close,
            # then the rest in the thread (no other chunk is due meanwhile),
            # aiming early by how late such sleeps have been ending.
            wake = due - clock.bias
            if wake - loop.time() > 0.002:
                await asyncio.sleep(wake - loop.time() - 0.0015)
            wait = wake - loop.time()
            if wait > 0:
                time.sleep(wait)
                clock.bias = min(delay, max(0.0, clock.bias + 0.1 * (loop.time() - due)))
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.create_task(forward())
    try:
        while True:
            data = await reader.read(CHUNK)
            if not data:
                break
            on_chunk(data)
            await queue.put((loop.time() + delay, data))
    finally:
        await queue.put((0, None))
        try:
            await sender
        except (ConnectionError, OSError):
            pass


def no_delay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def serve(args):
    host, port = args.upstream.rsplit(":", 1)
    delay = args.delay_ms / 1000.0
    tally = Tally()
    done = asyncio.Event()

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, int(port))
        except OSError:
            client_writer.close()
            return
        no_delay(client_writer)
        no_delay(server_writer)
        tally.connections += 1
        last = ["server"]

        def up(data):
            if last[0] != "client":
                tally.round_trips += 1
                last[0] = "client"
            tally.bytes_up += len(data)

        def down(data):
            last[0] = "server"
            tally.bytes_down += len(data)

        try:
            await asyncio.gather(pump(client_reader, server_writer, delay, up),
                                 pump(server_reader, client_writer, delay, down))
        except (ConnectionError, OSError, asyncio.CancelledError):
            pass  # a reset, or the relay stopping
        finally:
            for w in (client_writer, server_writer):
                w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print("listening on 127.0.0.1:%d" % server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, done.set)

    async def watch():
        # The relay must not outlive the script that started it.
        while args.watch_pid:
            try:
                os.kill(args.watch_pid, 0)
            except ProcessLookupError:
                done.set()
                return
            await asyncio.sleep(1)

    watcher = asyncio.create_task(watch())
    await done.wait()
    watcher.cancel()
    server.close()
    with open(args.stats, "w") as out:
        json.dump(vars(tally), out)
        out.write("\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--upstream", required=True, help="HOST:PORT of the server")
    p.add_argument("--delay-ms", type=float, default=0.0)
    p.add_argument("--stats", required=True)
    p.add_argument("--watch-pid", type=int, default=0)
    asyncio.run(serve(p.parse_args()))


if __name__ == "__main__":
    main()
