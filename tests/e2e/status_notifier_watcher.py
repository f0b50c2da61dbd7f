#!/usr/bin/python3
"""A stand-in panel for the tests: owns org.kde.StatusNotifierWatcher on the session bus,
takes the registration of status-bar items and reaches their exported menus.

Speaks JSON lines. Out: {"registered": [bus, path]} when an item registers, and one reply
per request. In: {"op": "layout"} answers the first item's menu tree as
{"layout": [{"id", "type", "label", "children"}, ...]}; {"op": "click", "id": n} sends the
menu's "clicked" event for the entry with dbusmenu id n and answers {"clicked": n};
{"op": "activate"} activates the item itself (SecondaryActivate) and answers {"activated": true};
{"op": "icon"} answers the item's {"icon": {"name", "themePath"}}, where a panel looks it up.
"""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def say(message):
    sys.stdout.write(json.dumps(message, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        self.name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Items name either their object path (on the caller's connection) or a bus name.
        bus, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append((bus, path))
        self.StatusNotifierItemRegistered(bus + path)
        say({"registered": [bus, path]})

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([b + p for b, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    def menu(self):
        bus, path = self.items[-1]
        item = self.bus.get_object(bus, path)
        menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
        return dbus.Interface(self.bus.get_object(bus, menu_path), MENU)


def tree(node):
    entry_id, props, children = node
    return {
        "id": int(entry_id),
        "type": str(props.get("type", "standard")),
        "label": str(props.get("label", "")),
        "children": [tree(child) for child in children],
    }


def handle(watcher, request):
    if request["op"] == "layout":
        _, root = watcher.menu().GetLayout(0, -1, dbus.Array([], signature="s"))
        return {"layout": tree(root)["children"]}
    if request["op"] == "activate":
        bus, path = watcher.items[-1]
        watcher.bus.get_object(bus, path).SecondaryActivate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
        return {"activated": True}
    if request["op"] == "icon":
        bus, path = watcher.items[-1]
        item = watcher.bus.get_object(bus, path)
        get = lambda prop: str(item.Get(ITEM, prop, dbus_interface=dbus.PROPERTIES_IFACE))
        return {"icon": {"name": get("IconName"), "themePath": get("IconThemePath")}}
    if request["op"] == "click":
        watcher.menu().Event(dbus.Int32(request["id"]), "clicked", dbus.Int32(0, variant_level=1),
                             dbus.UInt32(int(time.time())))
        return {"clicked": request["id"]}
    return {"error": "unknown op"}


def main():
    DBusGMainLoop(set_as_default=True)
    watcher = Watcher(dbus.SessionBus())
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            say(handle(watcher, json.loads(line)))
        except Exception as error:  # reported to the test, which fails on it
            say({"error": str(error)})
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
