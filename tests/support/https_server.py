#!/usr/bin/env python3
"""A small web server for the tests: serves the files of a folder on 127.0.0.1 at a free port,
over HTTPS with the given certificate (or plain HTTP), and plays a few misbehaving servers:

  /redirect/N/PATH   a chain of N redirects that ends at /PATH
  /plain/PORT/PATH   a redirect to http://127.0.0.1:PORT/PATH
  /stall/PATH        reads the request and never answers
  /chunked/PATH      the file in chunks, without a length
  /slow/MS/PATH      the file with its length, in pieces of 4 KiB MS milliseconds apart

Prints "PORT <n>" once it listens; logs each request as "<path>\t<user agent>" to --log."""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with self.server.log_lock, open(self.server.log, "a", encoding="utf-8") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))

    def do_GET(self):
        self.record()
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        if parts[:1] == ["redirect"] and len(parts) >= 2:
            left = int(parts[1])
            rest = "/".join(parts[2:])
            target = "/redirect/%d/%s" % (left - 1, rest) if left > 1 else "/" + rest
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts[:1] == ["plain"] and len(parts) >= 2:
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (int(parts[1]), "/".join(parts[2:])))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts[:1] == ["stall"]:
            time.sleep(120)
            return
        mode, pause = None, 0.0
        if parts[:1] == ["chunked"]:
            mode, parts = "chunked", parts[1:]
        elif parts[:1] == ["slow"] and len(parts) >= 2:
            mode, pause, parts = "slow", int(parts[1]) / 1000.0, parts[2:]
        path = os.path.join(self.server.root, *parts)
        if not parts or ".." in parts or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 4096):
                piece = data[i:i + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if mode == "slow":
            step = 4096
            for i in range(0, len(data), step):
                self.wfile.write(data[i:i + step])
                self.wfile.flush()
                time.sleep(pause)
        else:
            self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # A client that hangs up (an aborted download) is nothing to report.
    server.handle_error = lambda request, address: None
    server.root = args.root
    server.log = args.log
    server.log_lock = threading.Lock()
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
