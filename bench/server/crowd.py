#!/usr/bin/env python3
"""Crowds for the account server benchmark, on 127.0.0.1 only.

  crowd.py hold PORT IDLE SLOW SECONDS
      keeps IDLE kept-alive connections (each asks, then waits 8 s, within the
      server's keep-alive time, before it asks again) and SLOW connections
      that send their head one byte a second; a connection the server closes
      is opened again. Prints "ready" once all are open, then
      one line a second with the open counts, and a summary at the end.

  crowd.py probe PORT TOKEN_FILE COUNT INTERVAL_MS
      a normal client: COUNT requests of GET /v1/plugins, each on a new
      connection, one every INTERVAL_MS; prints the latency figures.
"""
import asyncio
import resource
import socket
import sys
import time


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


REQUEST = b"GET /v1/showcase HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


async def read_answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)


class Crowd:
    def __init__(self, port):
        self.port = port
        self.open_idle = 0
        self.open_slow = 0
        self.reopened = 0
        self.failed = 0
        self.stop = False

    async def idle(self, pause):
        await asyncio.sleep(pause)
        while not self.stop:
            writer = None
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.port)
                writer.write(REQUEST)
                await read_answer(reader)
                self.open_idle += 1
                try:
                    while not self.stop:
                        try:
                            await asyncio.wait_for(reader.read(1), 8)
                            break   # closed by the server
                        except asyncio.TimeoutError:
                            writer.write(REQUEST)
                            await read_answer(reader)
                finally:
                    self.open_idle -= 1
                self.reopened += 1
            except (OSError, asyncio.IncompleteReadError):
                self.failed += 1
                await asyncio.sleep(0.5)
            finally:
                if writer is not None:
                    writer.close()

    async def slow(self, pause):
        await asyncio.sleep(pause)
        head = b"GET /v1/showcase HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 100000
        while not self.stop:
            writer = None
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.port)
                self.open_slow += 1
                try:
                    for i in range(len(head)):
                        if self.stop or reader.at_eof():
                            break
                        writer.write(head[i:i + 1])
                        await writer.drain()
                        try:
                            await asyncio.wait_for(reader.read(4096), 1.0)
                            break   # answered (408) or closed
                        except asyncio.TimeoutError:
                            pass
                finally:
                    self.open_slow -= 1
                self.reopened += 1
            except OSError:
                self.failed += 1
                await asyncio.sleep(0.5)
            finally:
                if writer is not None:
                    writer.close()


async def hold(port, idle, slow, seconds):
    crowd = Crowd(port)
    tasks = [asyncio.ensure_future(crowd.idle(i / 4000)) for i in range(idle)]
    tasks += [asyncio.ensure_future(crowd.slow(i * 5 / slow)) for i in range(slow)]   # spread over the head deadline
    start = time.monotonic()
    while crowd.open_idle < idle * 0.99 or crowd.open_slow < slow * 0.99:
        if time.monotonic() - start > 60:
            print(f"only {crowd.open_idle} idle and {crowd.open_slow} slow connections open after 60 s", flush=True)
            break
        await asyncio.sleep(0.1)
    print(f"ready after {time.monotonic() - start:.1f} s", flush=True)
    low_idle, low_slow = idle, slow
    for _ in range(int(seconds)):
        await asyncio.sleep(1)
        low_idle, low_slow = min(low_idle, crowd.open_idle), min(low_slow, crowd.open_slow)
        print(f"open: {crowd.open_idle} idle, {crowd.open_slow} slow", flush=True)
    crowd.stop = True
    print(f"held: at least {low_idle} idle and {low_slow} slow connections throughout; "
          f"{crowd.reopened} closed by the server and opened again, {crowd.failed} failed to open", flush=True)
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)


def probe(port, token_file, count, interval_ms):
    token = open(token_file).read().strip()
    request = (f"GET /v1/plugins HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
               "Accept-Language: en\r\nConnection: close\r\n\r\n").encode()
    latencies, errors = [], 0
    for _ in range(count):
        begin = time.perf_counter()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                s.sendall(request)
                answer = b""
                while True:
                    piece = s.recv(65536)
                    if not piece:
                        break
                    answer += piece
            if not answer.startswith(b"HTTP/1.1 200"):
                errors += 1
        except OSError:
            errors += 1
        latencies.append((time.perf_counter() - begin) * 1000)
        time.sleep(max(0, interval_ms / 1000 - (time.perf_counter() - begin)))
    latencies.sort()
    pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
    print(f"normal client, {count} requests on new connections: p50 {pick(0.5):.2f} ms, p99 {pick(0.99):.2f} ms, "
          f"max {latencies[-1]:.2f} ms, {errors} errors")


if __name__ == "__main__":
    raise_file_limit()
    if sys.argv[1] == "hold":
        asyncio.run(hold(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])))
    else:
        probe(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
