#!/usr/bin/env python3
"""Checks of checksum-submit.exe on a real Windows (.github/workflows/windows.yml):

    python scripts/windows-checks.py pipes TOOL_COMMAND...
    python scripts/windows-checks.py console TOOL.exe
    python scripts/windows-checks.py round-trip TOOL_COMMAND... PKI_FOLDER

pipes: the whole dialogue through pipes on a file with a Polish name, CR LF line ends and a
Ctrl-Z; the output must be the bytes Linux writes (no CR), its checksum hashlib's.
console: the same run in a console of its own (conhost), its answers typed into the
console's input and its screen read back: the Polish letters, the checksum line and the
code's block characters must be on it, and the rest of a first answer longer than one read
must not answer the Internet question.
round-trip: a local HTTPS server on Python's ssl module with PKI_FOLDER/server.pem (issued
by a CA that is in the machine's root store) on localhost:47443; the tool, built for
https://localhost:47443/api/v1/checksum, must print exactly "OK! Odpowiedź serwera: przyjęto
VERSION PROTOCOL" with the TLS version and ALPN protocol the server agreed on, TLS 1.2 or
newer, also with SSL_CERT_FILE naming PKI_FOLDER/other.pem (the roots are Windows' own); a
server that speaks only TLS 1.1, and one with PKI_FOLDER/other.pem (from the same CA, for
another name), must get no request.
TOOL_COMMAND is the .exe, or a wrapper followed by it (scripts/wine-run.sh under Wine).
Only Python's standard library. Exit status 0 when every check held.
"""

import hashlib
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

RUN_LIMIT = 60
CONFIRMATION = ("Ta aplikacja służy do wysyłania rozwiązań rozwiązań na II etap 16. ZPX. "
                "Czy to poprawny konkurs? [t/N] > ")
INTERNET = "Czy wysłać przez Internet? [t/N] > "
CLOSING = "Aby zakończyć pracę programu naciśnij enter"
CONTENT = b"#include <cstdio>\r\nint main() { return 0; }\r\n\x1a\r\nafter Ctrl-Z\r\n"
NAME = "rozwiązanie_żółw.cpp"
PORT = 47443
URL = f"https://localhost:{PORT}/api/v1/checksum"


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def solution(folder):
    path = Path(folder) / NAME
    path.write_bytes(CONTENT)
    return path, hashlib.sha256(CONTENT).hexdigest()


def run(command, path, answers, env=None):
    result = subprocess.run(command + [str(path)], input=answers, capture_output=True,
                            timeout=RUN_LIMIT, env=env)
    if result.returncode != 0 or result.stderr:
        fail(f"status {result.returncode}, standard error {result.stderr!r}")
    return result.stdout


def check_pipes(command):
    with tempfile.TemporaryDirectory() as folder:
        path, checksum = solution(folder)
        out = run(command, path, b"t\nn\n\n")
    text = out.decode("utf-8")
    print(text)
    if b"\r" in out:
        fail("a CR in the redirected output")
    head = f"{CONFIRMATION}\n{path}: {checksum}\n"
    if not text.startswith(head):
        fail(f"the output does not begin with {head!r}")
    lines = text[len(head):].split("\n")
    code = lines[:23]
    if [len(line) for line in code] != [45] * 23 or set("".join(code)) - set("█▀▄ "):
        fail("the QR code is not 23 lines of 45 block characters")
    if lines[23] != "" or not re.fullmatch(r"smsto:\+\d{11}:zglaszam [0-9a-f]+ plik " + checksum,
                                           lines[24]):
        fail(f"no declaration under the code: {lines[23:25]!r}")
    rest = "\n".join(lines[25:])
    if rest != f"{INTERNET}\n{CLOSING}\n":
        fail(f"the end of the dialogue is {rest!r}")
    print("pipes: the dialogue is the bytes Linux writes")


def check_console(exe):
    import ctypes
    from ctypes import wintypes

    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)

    class KeyEvent(ctypes.Structure):
        _fields_ = [("bKeyDown", wintypes.BOOL), ("wRepeatCount", wintypes.WORD),
                    ("wVirtualKeyCode", wintypes.WORD), ("wVirtualScanCode", wintypes.WORD),
                    ("UnicodeChar", wintypes.WCHAR), ("dwControlKeyState", wintypes.DWORD)]

    class EventUnion(ctypes.Union):
        _fields_ = [("KeyEvent", KeyEvent), ("padding", ctypes.c_byte * 16)]

    class InputRecord(ctypes.Structure):
        _fields_ = [("EventType", wintypes.WORD), ("Event", EventUnion)]

    class ScreenInfo(ctypes.Structure):
        _fields_ = [("dwSize", wintypes._COORD), ("dwCursorPosition", wintypes._COORD),
                    ("wAttributes", wintypes.WORD), ("srWindow", wintypes.SMALL_RECT),
                    ("dwMaximumWindowSize", wintypes._COORD)]

    kernel32.CreateFileW.restype = wintypes.HANDLE
    generic = 0x80000000 | 0x40000000
    share = 0x1 | 0x2

    with tempfile.TemporaryDirectory() as folder:
        path, checksum = solution(folder)
        proc = subprocess.Popen([exe, str(path)], creationflags=subprocess.CREATE_NEW_CONSOLE)
        kernel32.FreeConsole()
        deadline = time.monotonic() + RUN_LIMIT
        while not kernel32.AttachConsole(proc.pid):
            if time.monotonic() > deadline:
                fail("could not attach to the tool's console")
            time.sleep(0.1)
        conin = kernel32.CreateFileW("CONIN$", generic, share, None, 3, 0, None)
        conout = kernel32.CreateFileW("CONOUT$", generic, share, None, 3, 0, None)

        def screen():
            info = ScreenInfo()
            kernel32.GetConsoleScreenBufferInfo(wintypes.HANDLE(conout), ctypes.byref(info))
            width = info.dwSize.X
            rows = info.dwCursorPosition.Y + 1
            buffer = ctypes.create_unicode_buffer(width * rows)
            read = wintypes.DWORD()
            kernel32.ReadConsoleOutputCharacterW(wintypes.HANDLE(conout), buffer, width * rows,
                                                 wintypes._COORD(0, 0), ctypes.byref(read))
            return Screen(buffer[:read.value], width)

        def wait_for(text, count=1):
            while screen().count(text) < count:
                if time.monotonic() > deadline:
                    fail(f"{text!r} did not appear; the screen:\n{screen()}")
                time.sleep(0.1)

        def type_line(text):
            records = (InputRecord * (2 * (len(text) + 1)))()
            for index, char in enumerate(text + "\r"):
                for down in (1, 0):
                    record = records[2 * index + (1 - down)]
                    record.EventType = 1
                    record.Event.KeyEvent = KeyEvent(down, 1, 0x0D if char == "\r" else 0, 0,
                                                     char, 0)
            written = wintypes.DWORD()
            kernel32.WriteConsoleInputW(wintypes.HANDLE(conin), records, len(records),
                                        ctypes.byref(written))

        wait_for("[t/N] >")
        # Longer than one read of the console: its rest must not answer the next question.
        type_line("t" + "y" * 3000)
        wait_for(INTERNET.rstrip())
        shown = screen()
        type_line("n")
        wait_for(CLOSING)
        closing = screen()
        type_line("")
        proc.wait(timeout=RUN_LIMIT)
    print(shown)
    if "Odpowiedź serwera" in closing or "Wystąpił błąd" in closing:
        fail("the rest of a long line answered the Internet question")
    if f"{path}: {checksum}" not in shown:
        fail("the checksum line with the Polish name is not on the screen")
    if "█" * 45 not in shown or "smsto:" not in shown:
        fail("the code's block characters are not on the screen")
    print("console: the dialogue shows on a real console")


class Screen:
    """A console's screen buffer as ReadConsoleOutputCharacterW gives it: its cells row after
    row, `width` to a row. A line wider than the buffer (conhost's is 120 columns) goes on in
    the next row, so text is looked for in the cells as one string; a line that ends before
    the row does leaves the rest of the row blank, so only blanks join two lines."""

    def __init__(self, cells, width):
        self.cells = cells
        self.rows = [cells[i:i + width] for i in range(0, len(cells), width)]

    def count(self, text):
        return self.cells.count(text)

    def __contains__(self, text):
        return self.count(text) > 0

    def __str__(self):
        return "\n".join(row.rstrip() for row in self.rows)


class Server:
    """HTTPS on localhost:PORT answering every request with 200, "przyjęto", the TLS
    version and the ALPN protocol agreed on."""

    def __init__(self, pki, version=None, name="server"):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(pki / f"{name}.pem", pki / f"{name}.key")
        self.context.set_alpn_protocols(["http/1.1"])
        if version is not None:
            self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            self.context.minimum_version = self.context.maximum_version = version
        self.listener = socket.create_server(("127.0.0.1", PORT))
        self.requests = []
        self.agreed = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    tls.settimeout(RUN_LIMIT)
                    # The head and the 71 bytes of the form.
                    data = b""
                    while len(data.partition(b"\r\n\r\n")[2]) < 71:
                        chunk = tls.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    self.requests.append(data)
                    self.agreed = (tls.version(), tls.selected_alpn_protocol())
                    body = f"przyjęto {self.agreed[0]} {self.agreed[1]}".encode()
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body)
                                + body)
            except (OSError, ssl.SSLError):
                continue

    def stop(self):
        self.listener.close()


def submission_line(out):
    return out.decode("utf-8").split(INTERNET + "\n", 1)[1].split("\n", 1)[0]


def check_round_trip(command, pki):
    with tempfile.TemporaryDirectory() as folder:
        path, _ = solution(folder)
        server = Server(pki)
        try:
            line = submission_line(run(command, path, b"t\nt\n\n"))
        finally:
            server.stop()
        if server.agreed is None or server.agreed[0] not in ("TLSv1.2", "TLSv1.3"):
            fail(f"the server agreed on {server.agreed}")
        expected = f"OK! Odpowiedź serwera: przyjęto {server.agreed[0]} {server.agreed[1]}"
        if line != expected:
            fail(f"{line!r} instead of {expected!r}")
        print(line)

        # The roots are Windows' own: SSL_CERT_FILE naming a file that trusts none of the
        # server's chain changes nothing.
        server = Server(pki)
        try:
            env = {**os.environ, "SSL_CERT_FILE": str(pki / "other.pem")}
            line = submission_line(run(command, path, b"t\nt\n\n", env))
        finally:
            server.stop()
        if not line.startswith("OK! Odpowiedź serwera: przyjęto "):
            fail(f"with SSL_CERT_FILE: {line!r}")
        print(line)

        # Refused before anything is sent: a server that speaks only TLS 1.1, and one whose
        # certificate (from the same trusted CA) names another host.
        for case, server in (("TLS 1.1", lambda: Server(pki, ssl.TLSVersion.TLSv1_1)),
                             ("another host", lambda: Server(pki, name="other"))):
            started = server()
            try:
                line = submission_line(run(command, path, b"t\nt\n\n"))
            finally:
                started.stop()
            if not line.startswith(f'Wystąpił błąd: Post "{URL}": ') or started.requests:
                fail(f"{case}: {line!r}, {len(started.requests)} request(s) received")
            print(line)
    print("round-trip: Schannel with the machine's root store")


def main():
    # Python writes to a pipe in Windows' ANSI code page (cp1252), which has neither the
    # Polish letters nor the block characters; the runner's log reads UTF-8.
    sys.stdout.reconfigure(encoding="utf-8")
    sys.stderr.reconfigure(encoding="utf-8", errors="backslashreplace")
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    mode, arguments = sys.argv[1], sys.argv[2:]
    if mode == "pipes":
        check_pipes(arguments)
    elif mode == "console":
        check_console(arguments[0])
    elif mode == "round-trip":
        check_round_trip(arguments[:-1], Path(arguments[-1]))
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main()
