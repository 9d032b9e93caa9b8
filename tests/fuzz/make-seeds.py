#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/) from the unit tests'
fixtures. The files are committed; run this again after changing a fixture here."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


# The command line: one Windows command line per seed.
command_lines = [
    "", "Tavrel.exe", "Tavrel.exe /SILENT /delay:5",
    '"C:\\Program Files\\Tavrel\\Tavrel.exe" /NOLOG',
    "  Tavrel.exe\t/A \x01\x1f/B\x7f  ", 'T "/DELAY: 7"', 'T /DELAY:"7 "', 'T a"b c"d',
    'T "a""b"', 'T a""b', 'T "\ta\x01"', 'T "a b', 'T "" b', 'T """"x', 'T a ""', 'T a "',
    "T caf\xe9 \xa0x", "T a\0b c", "T /silent /Silent -SILENT SILENT /SILENT:1 /SILENT/NOLOG",
    "T /RANDOM /nolog /DELAY /DELAY:", "T /DELAY:10s /DELAY:1.5", "T /DELAY:+7 /DELAY:0010",
    "T /DELAY:$1E /DELAY:x1e /DELAY:0X1E", "T /DELAY:-5 /DELAY:0 /DELAY:$FFFFFFFF",
    "T /DELAY:2147483647 /DELAY:2147483648 /DELAY:$100000000",
    "T /DELAY:-2147483648 /DELAY:-$80000000 /DELAY:0x0000000000FFFFFFFF",
    "T /DELAY:5 /DELAY:x", "T /SILENT /DELAY:abc extra", "T /DELAY:" + " " * 260 + "7",
    # The value is read up to its 255th character.
    'T "/DELAY:' + " " * 254 + '7"', 'T "/DELAY:' + " " * 255 + '7"',
    "T /DELAY:" + "0" * 254 + "7x",
]
for i, line in enumerate(command_lines):
    write("command_line", f"fixture-{i:02}", line)

# The server list: one servers.txt per seed.
server_files = [
    "pool.example",
    "  a.example \t\r\n\r\n;comment\r\n \t ;also a comment\r\n#hash\r\nb ; c\r\n",
    "\x01x.example\x1f\r\n\x80y\xff\r\n", "same\r\nsame\r\n", "a\rb\nc\r\nd", "a\nb\n",
    "a\r\nb\0c\r\nd", "\xef\xbb\xbf;x\r\n;y\r\n", "", " \t\r\n;only\r\n\r\n   ;comments\n\x01",
    "\0a", "a\n\rb\r\r\n\n",
]
for i, text in enumerate(server_files):
    write("server_list", f"fixture-{i:02}", text)

# The log: an existing log, then 0xFF 0xFF and the fields of the run's entries.
FF = "\xff"
entries = [
    "",
    FF.join(["\x01\x02\x03\x04\x05\x06\x07\x08", "\x00", "/RANDOM", "", "198.51.100.7",
             "ERROR adjusting time", "  Exception: False Function Result", "192.0.2.1",
             "Time adjusted OK", ""]),
    FF.join(["\x10\x20", "\x01", "/DELAY: 7", "x\r\n2009.03.07 18:05:10 STARTED", "",
             "evil\nname", "ERROR adjusting time",
             "  Exception: Socket Error # 11001\r\nHost not found."]),
    FF.join(["\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", "\x04", "\x1b[31m", "", "s\x07",
             "ERROR adjusting time", "  Exception: "]),
]
existing_logs = [
    "", "a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\n\rb\n", "a\r\nb", "\r\n\r\n  x  \r\n\t\r\n",
    "a\nb\0c\nd", "a\n\0c\r\n", "\0", "a\r\n\0\r",
    "2009.03.07 18:05:09 STARTED parameters: /RANDOM\r\n"
    "2009.03.07 18:05:13 Server: 198.51.100.7  Status: ERROR adjusting time  Exception: "
    "False Function Result\r\n",
]
for i, log in enumerate(existing_logs):
    write("run_log", f"fixture-{i:02}", log + FF + FF + entries[i % len(entries)])


# The reply: flags, the clock (seconds from 1970, milliseconds), the bias in quarter
# hours, then the server's datagram.
def ntp(seconds_1900, ms):
    return struct.pack(">II", seconds_1900 & 0xFFFFFFFF, (ms << 32) // 1000 + 1)


UNIX_TO_NTP = 2208988800
NOW = 1216893600  # 2008-07-24 10:00:00 UTC


def header(flags, now=NOW, ms=0, quarter_hours=-4):
    return struct.pack(">BIHb", flags, now, ms, quarter_hours)


def reply(first=0x1C, stratum=2, originate=b"\0" * 8, receive=None, transmit=None, extra=b""):
    receive = ntp(NOW + UNIX_TO_NTP + 5, 10) if receive is None else receive
    transmit = ntp(NOW + UNIX_TO_NTP + 5, 12) if transmit is None else transmit
    return (bytes([first, stratum, 0, 0xEC]) + bytes(20) + originate + receive + transmit
            + extra)


replies = {
    "worked-example": header(1) + reply(),
    "alarm": header(1) + reply(first=0xDC),
    "stratum-0": header(1) + reply(stratum=0),
    "stratum-16": header(1) + reply(stratum=16),
    "stratum-15-test-off": header(3) + reply(stratum=255),
    "zero-transmit": header(1) + reply(transmit=bytes(8)),
    "zero-receive": header(1) + reply(receive=bytes(8)),
    "wrong-originate": header(0) + reply(originate=ntp(NOW + UNIX_TO_NTP, 0)),
    "short": header(1) + reply()[:47],
    "long": header(1) + reply(extra=bytes(range(20))),
    "stranger-first": header(5) + reply(),
    "era-2036": header(1, now=2085978496 + 86400, quarter_hours=8)
    + reply(receive=ntp(2085978496 + 86400 + UNIX_TO_NTP, 0),
            transmit=ntp(2085978496 + 86400 + UNIX_TO_NTP, 1)),
    "golden-fields": header(0) + bytes([0xC3, 0xFF, 0x0A, 0xEC]) + bytes(range(1, 45)),
}
for name, data in replies.items():
    write("ntp_reply", name, data)
