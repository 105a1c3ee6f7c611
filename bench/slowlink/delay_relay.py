#!/usr/bin/env python3
"""A TCP relay that delays each direction's data by a fixed time.

Stands in for a slow link where the kernel has no netem qdisc. Every chunk
read from one side is stamped with the time it arrived and written to the
other side once that time plus the delay has passed; reading goes on
meanwhile, so the stream keeps flowing (a delay, not a stop-and-wait):
the bandwidth stays that of the machine, only the latency grows.

  delay_relay.py relay LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT DELAY_MS
  delay_relay.py echo HOST PORT            a plain echo server (for probe)
  delay_relay.py probe HOST PORT COUNT     median round trip in ms of 1-byte pings

relay prints "ready" on stdout once it listens.
"""

import asyncio
import socket
import statistics
import sys
import time


def _nodelay(writer):
    sock = writer.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def _pump(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        try:
            while True:
                data = await reader.read(256 * 1024)
                queue.put_nowait((loop.time() + delay, data))
                if not data:
                    return
        except (ConnectionError, OSError):
            queue.put_nowait((loop.time(), b""))

    async def send():
        try:
            while True:
                due, data = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            return

    await asyncio.gather(receive(), send())


async def _relay(listen_host, listen_port, target_host, target_port, delay):
    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(target_host, target_port)
        except OSError:
            client_writer.close()
            return
        _nodelay(client_writer)
        _nodelay(server_writer)
        try:
            await asyncio.gather(_pump(client_reader, server_writer, delay),
                                 _pump(server_reader, client_writer, delay))
        finally:
            for w in (client_writer, server_writer):
                w.close()

    server = await asyncio.start_server(handle, listen_host, listen_port, reuse_address=True)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


async def _echo(host, port):
    async def handle(reader, writer):
        _nodelay(writer)
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        writer.close()

    server = await asyncio.start_server(handle, host, port, reuse_address=True)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


def _probe(host, port, count):
    with socket.create_connection((host, port), timeout=10) as s:
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        times = []
        for _ in range(count):
            start = time.perf_counter()
            s.sendall(b"x")
            if not s.recv(1):
                raise SystemExit("probe: the connection closed")
            times.append((time.perf_counter() - start) * 1000)
    print(f"{statistics.median(times):.2f}")


def main(argv):
    if len(argv) == 7 and argv[1] == "relay":
        asyncio.run(_relay(argv[2], int(argv[3]), argv[4], int(argv[5]), float(argv[6]) / 1000))
    elif len(argv) == 4 and argv[1] == "echo":
        asyncio.run(_echo(argv[2], int(argv[3])))
    elif len(argv) == 5 and argv[1] == "probe":
        _probe(argv[2], int(argv[3]), int(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
