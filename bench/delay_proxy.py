"""A TCP proxy that holds every byte 25 ms in each direction, as a server some 50 ms away would,
and counts round trips: client data followed by the server's reply.

Usage: delay_proxy.py TARGET_PORT STATS_FILE [--delay-ms 25] [--strip-pipelining]
  --strip-pipelining  takes PIPELINING out of the server's EHLO reply
Prints its own port on the first line once it accepts connections, then serves until terminated.
Appends "ROUND_TRIPS" to STATS_FILE for each connection when it closes.
"""

import argparse
import asyncio
import sys

parser = argparse.ArgumentParser()
parser.add_argument("target_port", type=int)
parser.add_argument("stats_file")
parser.add_argument("--delay-ms", type=int, default=25)
parser.add_argument("--strip-pipelining", action="store_true")
options = parser.parse_args()
delay = options.delay_ms / 1000


class Connection:
    def __init__(self):
        self.round_trips = 0
        self.client_spoke_last = False


async def pump(reader, writer, from_client, connection):
    """Copies reader to writer, each chunk sent delay seconds after it arrived, in order."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    pending = b""
    while True:
        data = await reader.read(65536)
        if not data:
            break
        if from_client:
            connection.client_spoke_last = True
        else:
            if connection.client_spoke_last:
                connection.round_trips += 1
            connection.client_spoke_last = False
            if options.strip_pipelining:
                # Whole lines only, so that a line cut between reads is still found.
                pending += data
                cut = pending.rfind(b"\n") + 1
                data, pending = pending[:cut], pending[cut:]
                data = data.replace(b"250-PIPELINING\r\n", b"")
        if data:
            queue.put_nowait((loop.time() + delay, data))
    queue.put_nowait((0, None))
    await sender


async def handle(client_reader, client_writer):
    server_reader, server_writer = await asyncio.open_connection("127.0.0.1", options.target_port)
    connection = Connection()
    try:
        await asyncio.gather(pump(client_reader, server_writer, True, connection),
                             pump(server_reader, client_writer, False, connection))
    except (ConnectionError, OSError):
        pass
    with open(options.stats_file, "a") as f:
        f.write(f"{connection.round_trips}\n")


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
