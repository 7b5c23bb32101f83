#!/usr/bin/env python3
"""A TCP proxy that makes loopback look like a link with a round trip time:
every chunk is passed on half a round trip after it arrived (in order, in
both directions), and a new connection waits one round trip before its
first bytes go on, the cost of the handshake a real link would have.

    delay_proxy.py LISTEN_PORT TARGET_PORT RTT_MS

Listens on 127.0.0.1:LISTEN_PORT and forwards to 127.0.0.1:TARGET_PORT;
prints "ready" once it listens. Runs until killed."""

import asyncio
import sys


async def pipe(reader, writer, delay, start_after=0.0):
    """Copies reader to writer, each chunk held for `delay` seconds."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def receive():
        while True:
            data = await reader.read(65536)
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def send():
        not_before = loop.time() + start_after
        while True:
            due, data = await queue.get()
            wait = max(due, not_before) - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(receive(), send())
    except (ConnectionError, OSError):
        pass


async def main():
    listen_port, target_port, rtt_ms = (int(arg) for arg in sys.argv[1:4])
    half = rtt_ms / 2000.0

    async def serve(client_reader, client_writer):
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, upstream_writer, half, start_after=2 * half),
                             pipe(upstream_reader, client_writer, half))
        for writer in (client_writer, upstream_writer):
            writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
