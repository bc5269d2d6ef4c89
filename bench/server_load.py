#!/usr/bin/env python3
"""Load figures of nimbrelle-server, on loopback only and bounded in time.

1. Peak memory (RSS) of the server while 16 clients download a 100 MB file
   at once (each client reads and discards), 8 each from 127.0.0.5 and .6.
2. Answer time of GET update.php while 24 clients drip their requests a byte
   a second (8 each from 127.0.0.2, .3 and .4).

    bench/server_load.py [path/to/nimbrelle-server]
"""
import http.client
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SERVER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../build/server/nimbrelle-server")
PREFIX = "/zb_users/upload/nimbrelle/"
SIZE = 100 * 1024 * 1024


def rss_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def download(port, source, results):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
        conn.request("GET", PREFIX + "big.zip")
        res = conn.getresponse()
        got = 0
        while chunk := res.read(1 << 20):
            got += len(chunk)
        results.append((res.status, got))
        conn.close()
    except OSError as e:
        results.append((str(e), 0))


def main():
    with tempfile.TemporaryDirectory() as data:
        os.makedirs(os.path.join(data, "update"))
        with open(os.path.join(data, "update", "update.php"), "w") as f:
            f.write("1.21@@@@")
        with open(os.path.join(data, "update", "big.zip"), "wb") as f:
            for _ in range(SIZE >> 20):
                f.write(os.urandom(1 << 20))
        server = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", "--data", data],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline().split("//")[1].split(",")[0].rsplit(":", 1)[1])
            threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
            time.sleep(0.3)
            before = rss_kib(server.pid, "VmRSS")

            results, peak = [], before
            # From two addresses: one address may hold only 8 connections.
            clients = [threading.Thread(target=download, args=(port, f"127.0.0.{5 + i % 2}", results))
                       for i in range(16)]
            start = time.monotonic()
            for c in clients:
                c.start()
            while any(c.is_alive() for c in clients) and time.monotonic() - start < 180:
                peak = max(peak, rss_kib(server.pid, "VmRSS"))
                time.sleep(0.01)
            for c in clients:
                c.join(timeout=1)
            peak = max(peak, rss_kib(server.pid, "VmHWM"))
            statuses = {}
            for status, got in results:
                key = f"{status}" + ("" if got in (0, SIZE) else f" cut at {got}")
                statuses[key] = statuses.get(key, 0) + 1
            print(f"16 downloads of 100 MB: server RSS {before / 1024:.1f} MiB before, peak {peak / 1024:.1f} MiB; "
                  f"{time.monotonic() - start:.1f} s; replies {statuses}")

            slow, stop = [], threading.Event()
            for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
                for _ in range(8):
                    s = socket.socket()
                    s.bind((source, 0))
                    s.connect(("127.0.0.1", port))
                    slow.append(s)
            request = f"GET {PREFIX}update.php HTTP/1.1\r\nHost: x\r\nX-Slow: ".encode()

            def drip():
                i = 0
                while not stop.is_set():
                    byte = request[i:i + 1] or b"a"
                    for s in slow:
                        try:
                            s.send(byte)
                        except OSError:
                            pass
                    i += 1
                    stop.wait(1.0)

            dripper = threading.Thread(target=drip)
            dripper.start()
            time.sleep(1.5)
            times = []
            for _ in range(10):
                t = time.monotonic()
                try:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
                    conn.request("GET", PREFIX + "update.php")
                    conn.getresponse().read()
                    conn.close()
                    times.append(time.monotonic() - t)
                except OSError:
                    times.append(float("inf"))
                    break
            stop.set()
            dripper.join()
            for s in slow:
                s.close()
            shown = [f"{x * 1000:.1f}" if x != float("inf") else "no answer in 20 s" for x in times]
            print(f"GET update.php under 24 dripping clients: median {statistics.median(times) * 1000:.1f} ms, "
                  f"max {max(times) * 1000:.1f} ms ({', '.join(shown)})")
        finally:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()


if __name__ == "__main__":
    main()
