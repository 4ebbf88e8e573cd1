#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that read their input through libFuzzer's
FuzzedDataProvider (fuzz/corpus/<target>/). Strings are taken from the front of the input,
numbers and switches from its back; this script lays seeds out that way so that each one
is a meaningful case. Run it after changing how a target reads its input:
    fuzz/seeds.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


class Provider:
    """Builds an input the way FuzzedDataProvider takes it apart."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()  # in the order the target consumes it

    def string(self, text):
        data = text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)
        self.front += data.replace(b"\\", b"\\\\") + b"\\;"
        return self

    def raw(self, data):
        self.front += data
        return self

    def byte(self, value):
        self.back.append(value & 0xFF)
        return self

    def boolean(self, value):
        return self.byte(1 if value else 0)

    def uint32(self, value):
        self.back += struct.pack(">I", value)
        return self

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def utf16(text):
    return text.encode("utf-16-le")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- printer_answer: mode byte (kind 0-4: COM1, driver path, LPT1, network, USB001; 0x08 DSR
# on; 0x10 XON/XOFF; 0x20 revision check instead of the information query), the expected
# revision, then one string per read.
SERIAL, DRIVER, PARALLEL, NETWORK, USB = range(5)
DSR, XON, VERIFY = 0x08, 0x10, 0x20


def answers(mode, expected, replies, stale=None):
    """Reads for a conversation: stale bytes, the silence that ends the drain, then the replies
    (a tuple is one reply in several reads). A driver or USB port looks four times before a
    read counts as silent, and a USB read goes on until it has what it asked for or a silence."""
    kind = mode & 0x07
    quiet = [b""] * (4 if kind in (DRIVER, USB) else 1)
    reads = ([stale] if stale else []) + quiet
    for reply in replies:
        reads += list(reply) if isinstance(reply, tuple) else [reply]
        if kind == USB:
            reads += quiet
    p = Provider().byte(mode).string(expected)
    for r in reads:
        p.string(r)
    return p.bytes()


info = [b"1.96\r", b"28F320J3\r", b"V2.18\r"]
write("printer_answer", "info_serial", answers(SERIAL | DSR, "", info))
write("printer_answer", "info_driver_firmware_in_two_parts",
      answers(DRIVER, "", [b"1.96\r", b"28F320\r", (b"2.1", b"8b\r")]))
write("printer_answer", "info_usb_answer_starts_with_cr",
      answers(USB | XON, "", [b"\r1.96", b"28F320\r", b"V2.18\r"]))
write("printer_answer", "info_network_no_terminator",
      answers(NETWORK, "", [b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"0123456789012345678901", b"V2.18\r"]))
write("printer_answer", "info_parallel_stale_bytes", answers(PARALLEL, "", info, stale=b"stale"))
write("printer_answer", "info_silent", answers(SERIAL | DSR, "", []))
write("printer_answer", "info_second_query_silent", answers(SERIAL | DSR, "", [b"1.96\r"]))
write("printer_answer", "info_firmware_short_then_silent", answers(SERIAL | XON, "", [b"1.96\r", b"28F320\r", b"2.1"]))
write("printer_answer", "info_latin1", answers(DRIVER, "", [b"\xe91.96\xff\r", b"\x80\r", b"2.18\x00"]))
write("printer_answer", "verify_match", answers(SERIAL | DSR | VERIFY, "2.18", [utf16("REV:ABC-2.18\0")]))
write("printer_answer", "verify_case", answers(NETWORK | VERIFY, "a2.1", [utf16("rev:ABC-A2.1\0")]))
write("printer_answer", "verify_no_dash", answers(DRIVER | VERIFY, "2.18", [utf16("REV:2.18")]))
write("printer_answer", "verify_8bit", answers(PARALLEL | VERIFY, "2.18", [b"REV:ABC-2.18\0"]))
write("printer_answer", "verify_short_expected",
      answers(SERIAL | XON | VERIFY, "2.1", [utf16("REV:KX-2.18\0")]))
write("printer_answer", "verify_usb_long",
      answers(USB | VERIFY, "2.18", [utf16("Printer firmware status: REV:KX7731-2.18 build 0412 OK\0")]))
write("printer_answer", "verify_odd_length", answers(USB | VERIFY, "2.18", [utf16("REV:A-2.18")[:-1]]))
write("printer_answer", "verify_silent", answers(DRIVER | VERIFY, "2.18", []))

# --- line_setup: mode byte (bit 0: a remembered record follows; bits 1-2: a handshake mode),
# then the text.


def line(mode, text, record=b""):
    p = Provider().byte(mode)
    if mode & 1:
        p.raw(record.ljust(52, b"\0")[:52])
    return p.raw(text.encode("utf-8")).bytes()


def record(baud=9600, flags=0x1011, size=8, parity=0, stop=0):
    r = bytearray(52)
    struct.pack_into("<IHH", r, 0, 52, 1, 0)
    struct.pack_into("<III", r, 8, 28, baud, flags)
    struct.pack_into("<BBB", r, 26, size, parity, stop)
    struct.pack_into("<I", r, 36, 1)
    return bytes(r)


for baud in (19200, 38400, 57600, 115200, 230400, 460800):
    write("line_setup", "download_%d" % baud, line(0, "baud=%d parity=N data=8 stop=2" % baud))
write("line_setup", "seven_even_one_and_half", line(2, "baud=9600 parity=E data=7 stop=1.5"))
write("line_setup", "every_key", line(4, "xon=on odsr=off octs=off dtr=on rts=on idsr=off to=off"))
write("line_setup", "dtr_hs_rts_tg", line(6, "BAUD=1200 PARITY=m DATA=5 STOP=1 dtr=hs rts=tg"))
write("line_setup", "handshake_word", line(1, "hardware", record()))
write("line_setup", "bad_items", line(0, "baud=19200,parity=N data=9 stop=3"))
write("line_setup", "baud_zero", line(0, "baud=0"))
write("line_setup", "empty", line(0, ""))
write("line_setup", "both_flow_controls_remembered",
      line(1, "baud=19200 parity=N data=8 stop=2", record(flags=0x1011 | 0x4 | 0x100)))
write("line_setup", "tabs_and_case", line(3, "\tBaud=19200\t\tParity=s  Data=6 Stop=2 ", record(baud=0, size=0)))

# --- port_name: the name, 255 bytes of NetworkPorts, then the directory (see the target).


def port_case(name, network="", spooler_ok=True, spooler=(), usb_serial=(), usb_ok=True,
              usb_printers=(), tcp_ok=True, tcp=(), usb_index=0, network_index=0):
    p = Provider().string(name)
    p.raw(utf16(network).ljust(255, b"\0")[:255])
    p.boolean(spooler_ok).byte(len(spooler))
    for s in spooler:
        p.string(s)
    p.byte(len(usb_serial))
    for n in usb_serial:
        p.boolean(n is None)
        if n is not None:
            p.uint32(n)
    p.boolean(usb_ok).byte(len(usb_printers))
    for path, number, detail in usb_printers:
        p.string(path).boolean(number is None)
        if number is not None:
            p.uint32(number)
        p.boolean(detail)
    p.boolean(tcp_ok).byte(len(tcp))
    for tname, number, address in tcp:
        p.string(tname).boolean(number is None)
        if number is not None:
            p.uint32(number)
        p.boolean(address is not None)
        if address is not None:
            p.string(address)
    return p.byte(usb_index + 1).byte(network_index + 1).bytes()


machine = dict(
    network=" 10.0.0.5:9100  10.0.0.6:9100",
    spooler=["COM1:", "LPT1:", "FILE:", "USB001", "IP_10.0.0.5", "file:"],
    usb_serial=[7, None, 3],
    usb_printers=[("/dev/usb/lp1", 2, True), ("/dev/usb/lp0", 1, True)],
    tcp=[("IP_10.0.0.1", 9100, "10.0.0.1"), ("IP_10.0.0.12", 9101, "10.0.0.12"),
         ("IP_printer", 9100, None), ("IP_wide", 70000, "192.168.0.20")],
)
for label, name in [("com1", "COM1"), ("com1_colon", "COM1:"), ("device_prefix", "\\\\.\\COM1"),
                    ("lpt1", "LPT1"), ("prn", "PRN"), ("aux", "AUX"), ("usb002", "USB002"),
                    ("usb_no_digits", "USBABC"), ("ip_prefix", "IP_10.0.0.12"),
                    ("ip_no_address", "IP_printer"), ("ip_wide_port", "IP_wide"),
                    ("endpoint", "192.168.1.50:9100"), ("endpoint_bad_port", "10.0.0.5:99999"),
                    ("path", "/dev/ttyS0:"), ("driver_name", "\\\\.\\Printer"),
                    ("dots", ".."), ("relative", "dir/com1")]:
    write("port_name", label, port_case(name, **machine))
write("port_name", "fifty_spooler_ports",
      port_case("COM1", network="10.0.0.5:9100", spooler=["FILE:"] * 10 + ["LPT%d:" % i for i in range(45)],
                usb_serial=[4]))
write("port_name", "nothing_available",
      port_case("USB001", spooler_ok=False, usb_ok=False, tcp_ok=False))
write("port_name", "network_list_full",
      port_case("10.0.0.99:9100", network=" ".join("10.0.0.%d:9100" % i for i in range(10))))
write("port_name", "network_list_no_terminator", port_case("10.0.0.7:9100", network="x" * 130))

# --- command_line: the arguments after the program name, separated by NUL bytes.


def args(*words):
    return b"\0".join(w.encode("utf-8", "surrogateescape") if isinstance(w, str) else w for w in words)


write("command_line", "unattended_job",
      args("-port:COM4", "-readfile:N:\\KX7731_218.bot", "-flash", "-delay:1500", "-verify:2.18", "-exit"))
write("command_line", "slash_and_bare", args("/PORT:com1", "port:com1", "Port:"))
write("command_line", "exit_first", args("-exit", "-flash", "-verify:2.18"))
write("command_line", "quiet", args("-s", "-reset", "-sa", "-reset", "sample", "setup.bot"))
write("command_line", "delays", args("-delay:abc", "-delay:", "-delay:-5", "-delay:250ms", "-delay: +99999999999"))
write("command_line", "port_actions",
      args("-portsetup", "-portsetup:baud=19200 parity=N data=8 stop=2", "-handshakeXhardware", "-handshake:xon",
           "-resetnow", "-readfile:"))
write("command_line", "verify_twice", args("-verify:2.18", "-verify:2.19", "-exit"))
write("command_line", "own_options", args("--headless", "--list-ports", "--json", "--info", "--bogus", "--help", "--version", "--"))
write("command_line", "not_utf8", args(b"-port:COM\xff\xfe", b"-readfile:\xc3(\xed\xa0\x80.bot", b"-verify:\xf0\x9f\x98\x80"))
write("command_line", "empty_arguments", args("", "-", "/", "--", ""))
