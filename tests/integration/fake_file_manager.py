"""A stand-in for the desktop's file manager on a private session bus: owns
org.freedesktop.FileManager1, writes the URIs of the first ShowItems call as JSON to the file
named by its argument, and prints "ready" once it owns the name."""

import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class FileManager(dbus.service.Object):
    def __init__(self, bus, out_path):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.out_path = out_path

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(self.out_path + ".tmp", "w") as f:
            json.dump([str(uri) for uri in uris], f)
        os.rename(self.out_path + ".tmp", self.out_path)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
    manager = FileManager(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
