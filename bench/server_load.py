#!/usr/bin/env python3
"""Load and attack figures of nimbrelle-server, on loopback only and bounded in time.

Each scenario runs against a server of its own (a fresh process, a fresh
temporary data folder):

  downloads  peak memory (RSS) while 16 clients download a 100 MB file at once
             (each reads and discards), 8 each from 127.0.0.5 and .6
  drip       answer time of GET update.php while 24 clients drip their requests
             a byte a second (8 each from 127.0.0.2, .3 and .4)
  uploads    memory while 64 clients (8 each from 127.0.0.10-17) hold nearly
             complete 20 MiB uploads at once, and once they have all closed;
             with the default upload bound and with --max-uploads 64
  length     a POST announcing Content-Length 1e9: how much of the body the
             server takes before it answers, and what it answers
  places     39 addresses (127.0.0.20-58) open 8 dripping connections each;
             then 10 requests from a new address (127.0.0.100)
  headers    one connection sends header bytes as fast as it can for up to
             12 s: how many the server takes, and what it answers
  fifo       GET of a FIFO in the update folder, then SIGTERM: whether the
             request is answered and the server ends

    bench/server_load.py [path/to/nimbrelle-server] [scenario ...]
"""
import http.client
import io
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

args = [a for a in sys.argv[1:]]
SERVER = os.path.join(os.path.dirname(__file__), "../build/server/nimbrelle-server")
if args and os.path.sep in args[0]:
    SERVER = args.pop(0)
SCENARIOS = args or ["downloads", "drip", "uploads", "length", "places", "headers", "fifo"]
PREFIX = "/zb_users/upload/nimbrelle/"
UPLOAD = PREFIX + "upload.php"
SIZE = 100 * 1024 * 1024
MIB = 1024 * 1024


def status_of(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


def rss_mib(pid, field="VmRSS"):
    try:
        return int(status_of(pid).get(field, ["0"])[0]) / 1024
    except (OSError, ValueError):
        return 0.0


class Server:
    """A server process on a free loopback port with a data folder of its own."""

    def __init__(self, *options, prepare=None):
        self.folder = tempfile.TemporaryDirectory()
        self.data = self.folder.name
        os.makedirs(os.path.join(self.data, "update"))
        with open(os.path.join(self.data, "update", "update.php"), "w") as f:
            f.write("1.21@@@@")
        if prepare:
            prepare(self.data)
        self.process = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", "--data", self.data, *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self.process.stdout.readline()
        if "//" not in first:
            self.process.wait()
            self.folder.cleanup()
            raise RuntimeError("the server did not start with " + " ".join(options))
        self.port = int(first.split("//")[1].split(",")[0].rsplit(":", 1)[1])
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()
        time.sleep(0.3)
        self.pid = self.process.pid

    def stop(self, wait=10):
        """SIGTERM; returns the seconds it took to end, or None when it was killed."""
        start = time.monotonic()
        self.process.terminate()
        try:
            self.process.wait(timeout=wait)
            took = time.monotonic() - start
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            took = None
        self.folder.cleanup()
        return took


class Sampler:
    """Samples the server's RSS every 10 ms; peak() is the highest seen."""

    def __init__(self, pid):
        self.pid, self.high, self.stop_ = pid, 0.0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop_.is_set():
            self.high = max(self.high, rss_mib(self.pid))
            time.sleep(0.01)

    def peak(self):
        self.stop_.set()
        self.thread.join()
        return self.high


def reply_status(data):
    line = data.split(b"\r\n", 1)[0].decode("latin-1")
    return line[9:12] if line.startswith("HTTP/1.") else ("none" if not data else line[:20])


def count(items):
    counted = {}
    for item in items:
        counted[item] = counted.get(item, 0) + 1
    return counted


# ---------------------------------------------------------------- downloads
def download(port, source, results):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120, source_address=(source, 0))
        conn.request("GET", PREFIX + "big.zip")
        res = conn.getresponse()
        got = 0
        while chunk := res.read(MIB):
            got += len(chunk)
        results.append((res.status, got))
        conn.close()
    except OSError as e:
        results.append((str(e), 0))


def scenario_downloads():
    def prepare(data):
        with open(os.path.join(data, "update", "big.zip"), "wb") as f:
            for _ in range(SIZE >> 20):
                f.write(os.urandom(MIB))

    server = Server(prepare=prepare)
    try:
        before = rss_mib(server.pid)
        results = []
        clients = [threading.Thread(target=download, args=(server.port, f"127.0.0.{5 + i % 2}", results))
                   for i in range(16)]
        sampler = Sampler(server.pid)
        start = time.monotonic()
        for c in clients:
            c.start()
        for c in clients:
            c.join(timeout=180)
        peak = max(sampler.peak(), rss_mib(server.pid, "VmHWM"))
        statuses = count(f"{status}" + ("" if got in (0, SIZE) else f" cut at {got}") for status, got in results)
        print(f"downloads: 16 downloads of 100 MB: server RSS {before:.1f} MiB before, peak {peak:.1f} MiB; "
              f"{time.monotonic() - start:.1f} s; replies {statuses}")
    finally:
        server.stop()


# ---------------------------------------------------------------- drip
def scenario_drip():
    server = Server()
    try:
        slow, stop = [], threading.Event()
        for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
            for _ in range(8):
                s = socket.socket()
                s.bind((source, 0))
                s.connect(("127.0.0.1", server.port))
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
                conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=20)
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
        print(f"drip: GET update.php under 24 dripping clients: median {statistics.median(times) * 1000:.1f} ms, "
              f"max {max(times) * 1000:.1f} ms ({', '.join(shown)})")
    finally:
        server.stop()


# ---------------------------------------------------------------- uploads
def package(size):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("信息.txt", "手机=\r\n".encode("gbk"))
        z.writestr("a.bin", os.urandom(size))
    return out.getvalue()


def multipart(zip_bytes):
    head = (b"--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"13800000000.zip\"\r\n"
            b"Content-Type: application/zip\r\n\r\n")
    return head + zip_bytes + b"\r\n--b--\r\n"


def upload_held(port, source, body, held, go, results):
    """Sends all of the body but its last KiB, waits for `go`, sends the rest."""
    try:
        s = socket.socket()
        s.bind((source, 0))
        s.settimeout(120)
        s.connect(("127.0.0.1", port))
        s.sendall(f"POST {UPLOAD} HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  f"Content-Length: {len(body)}\r\n\r\n".encode())
        early = b""
        try:
            s.sendall(body[:-1024])
        except OSError:
            pass
        held.release()
        go.wait(120)
        try:
            s.sendall(body[-1024:])
        except OSError:
            pass
        reply = early
        while chunk := s.recv(65536):
            reply += chunk
        results.append(reply_status(reply))
        s.close()
    except OSError as e:
        results.append(type(e).__name__)


def scenario_uploads():
    body = multipart(package(20 * MIB - 64 * 1024))
    assert len(body) <= 20 * MIB
    for options in ([], ["--max-uploads", "64"]):
        try:
            server = Server(*options)
        except RuntimeError as e:
            print(f"uploads: {e}")
            continue
        try:
            before = rss_mib(server.pid)
            held, go, results = threading.Semaphore(0), threading.Event(), []
            clients = [threading.Thread(target=upload_held,
                                        args=(server.port, f"127.0.0.{10 + i % 8}", body, held, go, results))
                       for i in range(64)]
            sampler = Sampler(server.pid)
            start = time.monotonic()
            for c in clients:
                c.start()
            for _ in clients:
                held.acquire(timeout=120)
            time.sleep(1.0)
            holding = rss_mib(server.pid)
            go.set()
            for c in clients:
                c.join(timeout=180)
            peak = max(sampler.peak(), rss_mib(server.pid, "VmHWM"))
            time.sleep(1.0)
            after = status_of(server.pid)
            print(f"uploads{' ' + ' '.join(options) if options else ''}: 64 held 20 MiB uploads: RSS "
                  f"{before:.1f} MiB before, {holding:.1f} MiB while held, peak {peak:.1f} MiB, "
                  f"{int(after['VmRSS'][0]) / 1024:.1f} MiB after they closed "
                  f"(anonymous {int(after.get('RssAnon', ['0'])[0]) / 1024:.1f} MiB); "
                  f"{time.monotonic() - start:.1f} s; replies {count(results)}")
        finally:
            server.stop()


# ---------------------------------------------------------------- length
def scenario_length():
    server = Server()
    try:
        total = 10 ** 9
        s = socket.socket()
        s.settimeout(30)
        s.connect(("127.0.0.1", server.port))
        start = time.monotonic()
        s.sendall(f"POST {UPLOAD} HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                  f"Content-Length: {total}\r\n\r\n".encode())
        reply, sent, answered = b"", 0, None
        chunk = bytes(MIB)
        s.setblocking(False)
        # Sends while the server takes bytes, reading what it answers; up
        # to 60 s.
        while sent < total and time.monotonic() - start < 60:
            try:
                got = s.recv(65536)
                if not got:
                    break
                reply += got
                if answered is None:
                    answered = (time.monotonic() - start, sent)
            except BlockingIOError:
                pass
            except OSError:
                break
            try:
                sent += s.send(chunk[:min(len(chunk), total - sent)])
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                break
        s.setblocking(True)
        s.settimeout(5)
        try:
            while got := s.recv(65536):
                reply += got
                if answered is None:
                    answered = (time.monotonic() - start, sent)
        except OSError:
            pass
        s.close()
        when = f"after {answered[0] * 1000:.0f} ms, {answered[1] / MIB:.1f} MiB sent" if answered else "never"
        print(f"length: POST with Content-Length 1e9: server took {sent / MIB:.1f} MiB of the body in "
              f"{time.monotonic() - start:.1f} s; answer {reply_status(reply)} {when}")
    finally:
        server.stop()


# ---------------------------------------------------------------- places
def scenario_places():
    server = Server()
    try:
        slow, refused = [], 0
        for a in range(20, 59):
            for _ in range(8):
                s = socket.socket()
                s.bind((f"127.0.0.{a}", 0))
                s.connect(("127.0.0.1", server.port))
                s.send(f"GET {PREFIX}update.php HTTP/1.1\r\n".encode())
                slow.append(s)
        time.sleep(1.0)
        stop = threading.Event()

        def drip():
            while not stop.is_set():
                for s in slow:
                    try:
                        s.send(b"X")
                    except OSError:
                        pass
                stop.wait(1.0)

        dripper = threading.Thread(target=drip)
        dripper.start()
        answers, times = [], []
        for _ in range(10):
            t = time.monotonic()
            try:
                conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=20,
                                                  source_address=("127.0.0.100", 0))
                conn.request("GET", PREFIX + "update.php")
                answers.append(conn.getresponse().status)
                conn.close()
            except OSError as e:
                answers.append(type(e).__name__)
            times.append(time.monotonic() - t)
            time.sleep(0.2)
        stop.set()
        dripper.join()
        for s in slow:
            s.setblocking(False)
            try:
                if s.recv(64).startswith(b"HTTP/1.1 503"):
                    refused += 1
            except OSError:
                pass
            s.close()
        print(f"places: 39 addresses x 8 dripping connections ({refused} of 312 answered 503 at once); "
              f"a new address: {count(answers)}, median {statistics.median(times) * 1000:.1f} ms")
    finally:
        server.stop()


# ---------------------------------------------------------------- headers
def scenario_headers():
    server = Server()
    try:
        s = socket.socket()
        s.connect(("127.0.0.1", server.port))
        s.sendall(f"GET {PREFIX}update.php HTTP/1.1\r\nHost: x\r\n".encode())
        line = b"X-Flood: " + b"a" * 4000 + b"\r\n"
        chunk = line * 16
        sent, start = 0, time.monotonic()
        sampler = Sampler(server.pid)
        s.settimeout(2)
        while time.monotonic() - start < 12:
            try:
                sent += s.send(chunk)
            except socket.timeout:
                continue
            except OSError:
                break
        reply = b""
        s.settimeout(3)
        try:
            while got := s.recv(65536):
                reply += got
        except OSError:
            pass
        s.close()
        print(f"headers: header flood on one connection: server took {sent / 1e6:.1f} MB in "
              f"{time.monotonic() - start:.1f} s; answer {reply_status(reply)}; server RSS peak "
              f"{sampler.peak():.1f} MiB")
    finally:
        server.stop()


# ---------------------------------------------------------------- fifo
def scenario_fifo():
    server = Server(prepare=lambda data: os.mkfifo(os.path.join(data, "update", "pipe.zip")))
    fifo = os.path.join(server.data, "update", "pipe.zip")
    try:
        answers = []
        for _ in range(3):
            try:
                conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=3)
                conn.request("GET", PREFIX + "pipe.zip")
                answers.append(conn.getresponse().status)
                conn.close()
            except OSError as e:
                answers.append(type(e).__name__)
        threads = int(status_of(server.pid)["Threads"][0])
    finally:
        took = server.stop()
        try:
            # A server stuck on the FIFO is let go (it was killed already).
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
    ended = f"ended {took * 1000:.0f} ms after SIGTERM" if took is not None else "did not end within 10 s of SIGTERM"
    print(f"fifo: 3 GETs of a FIFO: {count(answers)}; {threads} server threads afterwards; {ended}")


def main():
    for name in SCENARIOS:
        globals()["scenario_" + name]()
        sys.stdout.flush()


if __name__ == "__main__":
    main()
