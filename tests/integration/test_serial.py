"""Serial terminals through ombrel-headless, over a socat pty pair and a fixture sysfs tree."""

import os
import tempfile
import termios
import time
import unittest

from headless import Headless
from serial_peer import SerialLine, line_speed, set_line_speed
from terminal_client import TerminalClient


def fallback(detail):
    return {"code": "error.fallback", "detail": detail}


def open_args(path, **extra):
    args = {"path": path, "baudRate": 115200, "cols": 80, "rows": 24}
    args.update(extra)
    return args


class SerialClient(TerminalClient):
    def events_named(self, serial_id, kind):
        return [e for e in self.events if e["event"] == "serial://%s/%s" % (serial_id, kind)]

    def chunk_text(self, serial_id):
        return "".join(c["data"] for e in self.events_named(serial_id, "chunk") for c in e["payload"])

    def output_text(self, serial_id):
        return "".join(e["payload"]["data"] for e in self.events_named(serial_id, "output"))


class SerialSessionTest(unittest.TestCase):
    def setUp(self):
        self.line = SerialLine()
        self.addCleanup(self.line.close)
        self.h = Headless("--test-commands")
        self.addCleanup(self.h.__exit__)
        self.t = SerialClient(self.h)

    def test_bytes_travel_both_ways(self):
        serial_id = self.t.ok("serial_create", open_args(self.line.port, parity="ODD", stopBits=None))
        self.line.peer_write("from the device ✓\n".encode())
        self.t.wait_for(lambda: "from the device ✓" in self.t.chunk_text(serial_id), what="chunk")
        self.t.wait_for(lambda: "from the device ✓" in self.t.output_text(serial_id), what="output")
        self.assertIsNone(self.t.ok("serial_write", {"serialId": serial_id, "data": "AT\r"}))
        self.line.peer_read(b"AT\r")
        self.assertIsNone(self.t.ok("serial_resize", {"serialId": serial_id, "cols": 100, "rows": 30}))
        snapshot = self.t.ok("serial_attach", {"serialId": serial_id})
        self.assertIn("from the device ✓", "".join(c["data"] for c in snapshot["chunks"]))

    def test_bad_settings_open_nothing(self):
        cases = [
            ({"dataBits": 9}, "invalid dataBits 9: expected 5, 6, 7 or 8"),
            ({"parity": "bad"}, 'invalid parity bad: expected "none", "odd" or "even"'),
            ({"stopBits": 3}, "invalid stopBits 3: expected 1 or 2"),
            ({"flowControl": "x"}, 'invalid flowControl x: expected "none", "software" or "hardware"'),
        ]
        for extra, detail in cases:
            with self.subTest(extra=extra):
                self.assertEqual(self.t.call("serial_create", open_args(self.line.port, **extra))["error"],
                                 fallback(detail))
        missing = os.path.join(os.path.dirname(self.line.port), "nope")
        error = self.t.call("serial_create", open_args(missing))["error"]
        self.assertTrue(error["detail"].startswith("failed to open serial port %s: No such file" % missing), error)
        for cmd, args in [("serial_write", {"serialId": "x", "data": "a"}),
                          ("serial_resize", {"serialId": "x", "cols": 1, "rows": 1}),
                          ("serial_attach", {"serialId": "x"})]:
            self.assertEqual(self.t.call(cmd, args)["error"], fallback("serial port not found: x"))

    def test_speeds_are_set_exactly(self):
        # Speeds without a B-constant, and numbers that equal a B-constant's value (13 is
        # B9600's, 4098 B115200's), each from a line left at 9600 before.
        for speed in (250000, 12345, 13, 4098, 115200):
            with self.subTest(speed=speed):
                set_line_speed(self.line.port, termios.B9600)
                serial_id = self.t.ok("serial_create", open_args(self.line.port, baudRate=speed))
                self.assertEqual(line_speed(self.line.port), (speed, speed))
                self.assertIsNone(self.t.ok("serial_kill", {"serialId": serial_id}))

    def test_speed_zero_is_refused(self):
        # 0 is the hang-up request, and opens nothing.
        self.assertEqual(self.t.call("serial_create", open_args(self.line.port, baudRate=0))["error"],
                         fallback("invalid baudRate 0: expected a speed above 0"))

    def test_kill_ends_with_exit_zero_after_the_last_chunk(self):
        serial_id = self.t.ok("serial_create", open_args(self.line.port))
        self.line.peer_write(b"last words")
        self.t.wait_for(lambda: "last words" in self.t.chunk_text(serial_id), what="chunk")
        killed_at = time.monotonic()
        self.assertIsNone(self.t.ok("serial_kill", {"serialId": serial_id}))
        self.t.wait_for(lambda: self.t.events_named(serial_id, "exit"), what="exit")
        # One read step is 100 ms; the rest is a loaded machine's slack.
        self.assertLess(time.monotonic() - killed_at, 2.0)
        names = [e["event"] for e in self.t.events if e["event"].startswith("serial://" + serial_id)]
        self.assertEqual(names[-1], "serial://%s/exit" % serial_id)
        self.assertEqual(self.t.events_named(serial_id, "exit")[0]["payload"], 0)
        self.assertEqual(self.t.call("serial_attach", {"serialId": serial_id})["error"],
                         fallback("serial port not found: " + serial_id))
        self.assertIsNone(self.t.ok("serial_kill", {"serialId": serial_id}))

    def test_line_gone_ends_the_session(self):
        serial_id = self.t.ok("serial_create", open_args(self.line.port))
        self.line.stop()
        self.t.wait_for(lambda: self.t.events_named(serial_id, "exit"), what="exit")
        snapshot = self.t.ok("serial_attach", {"serialId": serial_id})
        self.assertFalse(snapshot["running"])

    def test_write_held_by_xoff_gives_up_after_five_seconds(self):
        serial_id = self.t.ok("serial_create", open_args(self.line.port, flowControl="software"))
        self.line.peer_write(b"\x13")
        time.sleep(0.5)  # the XOFF has to reach the port before the write starts
        started = time.monotonic()
        write = self.h.send("serial_write", {"serialId": serial_id, "data": "x" * (1 << 20)})
        sleep = self.h.send("test_sleep", {"ms": 1})
        self.t.wait_for(lambda: write in self.t.replies and sleep in self.t.replies, timeout=30, what="replies")
        self.assertGreaterEqual(time.monotonic() - started, 4.5)
        self.assertEqual(self.t.replies[write]["error"], fallback("serial write failed: timed out"))
        self.assertIn("ok", self.t.replies[sleep])
        # The line is free again once the peer sends XON.
        self.line.peer_write(b"\x11")
        self.assertIsNone(self.t.ok("serial_write", {"serialId": serial_id, "data": "after"}))
        self.line.peer_read(b"after", timeout=20)


class SerialListTest(unittest.TestCase):
    def make_tree(self, root):
        def mkdir(*parts):
            path = os.path.join(root, *parts)
            os.makedirs(path, exist_ok=True)
            return path

        def write(path, text):
            with open(path, "w") as f:
                f.write(text + "\n")

        def link(target, *parts):
            os.symlink(target, os.path.join(root, *parts))

        tty = mkdir("class", "tty")
        buses = {name: mkdir("bus", name) for name in ("usb", "pci", "bluetooth", "usb-serial", "platform")}
        usb_device = mkdir("devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2")
        write(os.path.join(usb_device, "idVendor"), "0403")
        write(os.path.join(usb_device, "manufacturer"), "FTDI")
        write(os.path.join(usb_device, "product"), "FT232R USB UART")
        link(buses["usb"], "devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2", "subsystem")
        usb_interface = mkdir("devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2", "1-2:1.0")
        link(buses["usb"], "devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2", "1-2:1.0", "subsystem")
        usb_port = mkdir("devices", "pci0000:00", "0000:00:14.0", "usb1", "1-2", "1-2:1.0", "ttyUSB0")
        os.symlink(buses["usb-serial"], os.path.join(usb_port, "subsystem"))
        link(buses["pci"], "devices", "pci0000:00", "0000:00:14.0", "subsystem")
        bt_port = mkdir("devices", "virtual", "bluetooth", "hci0", "rfcomm0")
        os.symlink(buses["bluetooth"], os.path.join(root, "devices", "virtual", "bluetooth", "hci0", "subsystem"))
        serial8250 = mkdir("devices", "platform", "serial8250")
        os.symlink(buses["platform"], os.path.join(serial8250, "subsystem"))
        for name, device in [("ttyUSB0", usb_port), ("rfcomm0", bt_port), ("ttyS0", serial8250),
                             ("ttyS1", serial8250)]:
            mkdir("class", "tty", name)
            os.symlink(os.path.relpath(device, os.path.join(tty, name)), os.path.join(tty, name, "device"))
        write(os.path.join(tty, "ttyS0", "type"), "4")
        write(os.path.join(tty, "ttyS1", "type"), "0")
        mkdir("class", "tty", "tty1")
        mkdir("class", "tty", "ptmx")

    def test_ports_from_a_fixture_tree(self):
        with tempfile.TemporaryDirectory() as root:
            self.make_tree(root)
            with Headless("--test-commands", "--serial-sysfs-root=" + root) as h:
                self.assertEqual(h.call("serial_list")["ok"], [
                    {"portName": "/dev/rfcomm0", "kind": "bluetooth"},
                    {"portName": "/dev/ttyS0", "kind": "unknown"},
                    {"portName": "/dev/ttyUSB0", "kind": "usb", "manufacturer": "FTDI",
                     "product": "FT232R USB UART"},
                ])
            with Headless("--test-commands", "--serial-sysfs-root=" + os.path.join(root, "none")) as h:
                self.assertTrue(h.call("serial_list")["error"]["detail"].startswith("failed to list serial ports: "))


if __name__ == "__main__":
    unittest.main()
