#!/usr/bin/env python3
"""HTTPS server on 127.0.0.1 for the web request tests.

Usage: https_test_server.py CERTIFICATE KEY RECORD_FOLDER [LIFETIME_SECONDS]

Prints the port it listens on as the first line of standard output. Every
request is recorded in RECORD_FOLDER/<n>/ (n = 1, 2, ...):
  head            request line and headers as received
  body            the request body
  part-<name>     the content of each multipart form part
  part-<name>.info  "filename=<name>" and "type=<content type>" lines
The answer is the bytes of RECORD_FOLDER/reply ("ok" when missing).

Stops when standard input closes (the test ended, even by a crash) or after
LIFETIME_SECONDS (default 120), whichever comes first.
"""
import email.parser
import email.policy
import http.server
import os
import ssl
import sys
import threading


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int(handler.rfile.readline().split(b";")[0], 16)
            if size == 0:
                handler.rfile.readline()
                return body
            body += handler.rfile.read(size)
            handler.rfile.readline()
    return handler.rfile.read(int(handler.headers.get("Content-Length", "0")))


def record_parts(folder, content_type, body):
    # Sections are cut at the boundary by hand (the email package is too slow
    # for a 40 MiB photo); each section's headers go through the email package.
    boundary = content_type.split("boundary=", 1)[1].strip('"').encode()
    for section in body.split(b"--" + boundary)[1:-1]:
        head, _, content = section[2:].partition(b"\r\n\r\n")  # after the delimiter's CRLF
        content = content[:-2]  # the CRLF that precedes the next delimiter
        headers = email.parser.BytesHeaderParser(policy=email.policy.HTTP).parsebytes(head + b"\r\n\r\n")
        name = headers.get_param("name", header="content-disposition")
        with open(os.path.join(folder, "part-" + name), "wb") as out:
            out.write(content)
        with open(os.path.join(folder, "part-" + name + ".info"), "w") as out:
            out.write("filename=%s\ntype=%s\n" % (headers.get_filename() or "", headers.get_content_type()))


class Recorder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counter = 0
    counter_lock = threading.Lock()

    def handle_request(self):
        body = read_body(self)
        with Recorder.counter_lock:
            Recorder.counter += 1
            folder = os.path.join(self.server.record_folder, str(Recorder.counter))
        os.makedirs(folder)
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            record_parts(folder, content_type, body)
        with open(os.path.join(folder, "body"), "wb") as out:
            out.write(body)
        # The head is written last: the test takes a folder with a head as complete.
        with open(os.path.join(folder, "head.part"), "w") as out:
            out.write(self.requestline + "\r\n" + str(self.headers))
        os.rename(os.path.join(folder, "head.part"), os.path.join(folder, "head"))

        try:
            with open(os.path.join(self.server.record_folder, "reply"), "rb") as reply_file:
                reply = reply_file.read()
        except FileNotFoundError:
            reply = b"ok"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = handle_request
    do_POST = handle_request

    def log_message(self, format, *args):
        pass


def stop_when_stdin_closes():
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    certificate, key, record_folder = sys.argv[1:4]
    lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 120.0

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    server.daemon_threads = True
    server.record_folder = record_folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(lifetime, lambda: os._exit(0)).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
