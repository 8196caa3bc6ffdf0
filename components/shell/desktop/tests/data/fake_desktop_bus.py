#!/usr/bin/python3
"""A desktop's session services for the shell's tests, on the session bus
it was started in (under dbus-run-session):

- org.freedesktop.Notifications: every Notify is appended to
  OUT/notifications.jsonl as {"title", "body"};
- org.kde.StatusNotifierWatcher with a registered host: each item that
  registers has its menu read over com.canonical.dbusmenu, written to
  OUT/tray.json ({"title", "icon", "entries": [{"label", "enabled",
  "separator"}]}) every 200 ms; a file OUT/click holding an entry's label
  has that entry clicked, then goes.

With FAKE_TRAY_HOST_DELAY=SECONDS, the watcher answers its first property
question only after that long, as a panel still starting does. With
FAKE_TRAY_HOST_LATER=SECONDS, it answers that no host is registered until
that long after it first said so, then says StatusNotifierHostRegistered.
The items registered are written to OUT/items.json ({"round": how many
times it was written, "items": [{"item", "status"}]}) every 200 ms; a file OUT/restart-watcher has the watcher leave the bus and come
back with no items (as a panel restarting does), then goes.

OUT/address gets the bus address once both names are taken. With a program
after "--", it is started then, and this script ends with its status.

  fake_desktop_bus.py OUT [-- PROGRAM ARGS...]
  fake_desktop_bus.py --close-window WINDOW_ID   (sends WM_DELETE_WINDOW on $DISPLAY)
"""
import ctypes
import json
import os
import subprocess
import sys
import time


def close_window(window_id):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit(2)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window_id
    event.client.message_type = protocols
    event.client.format = 32
    event.client.data[0] = delete
    event.client.data[1] = 0  # CurrentTime
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XFlush(display)


if len(sys.argv) == 3 and sys.argv[1] == "--close-window":
    close_window(int(sys.argv[2], 0))
    sys.exit(0)

import dbus  # noqa: E402
import dbus.mainloop.glib  # noqa: E402
import dbus.service  # noqa: E402
from gi.repository import GLib  # noqa: E402

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
OUT = sys.argv[1]
PROGRAM = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
PROPS = "org.freedesktop.DBus.Properties"
DELAY = float(os.environ.get("FAKE_TRAY_HOST_DELAY", "0"))
LATER = float(os.environ.get("FAKE_TRAY_HOST_LATER", "0"))
bus = dbus.SessionBus()


def write_whole(name, text):
    path = os.path.join(OUT, name)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


class Notifications(dbus.service.Object):
    IFACE = "org.freedesktop.Notifications"

    def __init__(self):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.count = 0

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.count += 1
        with open(os.path.join(OUT, "notifications.jsonl"), "a") as f:
            f.write(json.dumps({"title": str(summary), "body": str(body)}) + "\n")
        return dbus.UInt32(self.count)

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "tests", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, id):
        pass


class Watcher(dbus.service.Object):
    IFACE = "org.kde.StatusNotifierWatcher"

    def __init__(self):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []
        self.answered = False
        self.host = LATER <= 0
        self.host_coming = False

    @dbus.service.method(IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append((str(name), str(path)))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(IFACE, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def props(self):
        return {"IsStatusNotifierHostRegistered": dbus.Boolean(self.host), "ProtocolVersion": dbus.Int32(0),
                "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s")}

    def first_answer_late(self):
        if DELAY > 0 and not self.answered:
            time.sleep(DELAY)
        self.answered = True
        if not self.host and not self.host_coming:
            self.host_coming = True
            GLib.timeout_add(int(LATER * 1000), host_registers)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        self.first_answer_late()
        return self.props()[prop]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        self.first_answer_late()
        return self.props()


watcher = Watcher()
notifications = Notifications()


def read_tray():
    for name, path in list(watcher.items):
        try:
            item = bus.get_object(name, path)
            get = lambda p: item.Get("org.kde.StatusNotifierItem", p, dbus_interface=PROPS)  # noqa: E731
            menu = bus.get_object(name, get("Menu"))
            _, layout = menu.GetLayout(0, -1, [], dbus_interface="com.canonical.dbusmenu")
            entries = []
            ids = []
            for child in layout[2]:
                child_id, p = int(child[0]), child[1]
                ids.append(child_id)
                entries.append({"label": str(p.get("label", "")),
                                "enabled": bool(p.get("enabled", True)),
                                "separator": str(p.get("type", "")) == "separator"})
            click = os.path.join(OUT, "click")
            if os.path.exists(click):
                wanted = open(click).read().strip()
                for child_id, e in zip(ids, entries):
                    if e["label"] == wanted:
                        menu.Event(child_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                                   dbus_interface="com.canonical.dbusmenu")
                        os.remove(click)
            write_whole("tray.json", json.dumps({"title": str(get("Title")), "icon": str(get("IconName")),
                                                 "entries": entries}))
        except dbus.DBusException as e:
            write_whole("tray-error.txt", str(e))
    return True


def host_registers():
    watcher.host = True
    watcher.StatusNotifierHostRegistered()
    return False


rounds = [0]


def list_items():
    rounds[0] += 1
    listed = []
    for name, path in list(watcher.items):
        try:
            status = bus.get_object(name, path).Get("org.kde.StatusNotifierItem", "Status", dbus_interface=PROPS)
            listed.append({"item": name + path, "status": str(status)})
        except dbus.DBusException:
            listed.append({"item": name + path, "status": ""})
    write_whole("items.json", json.dumps({"round": rounds[0], "items": listed}))
    restart = os.path.join(OUT, "restart-watcher")
    if os.path.exists(restart):
        bus.release_name("org.kde.StatusNotifierWatcher")
        watcher.items = []
        GLib.timeout_add(500, watcher_back)
        os.remove(restart)
    return True


def watcher_back():
    bus.request_name("org.kde.StatusNotifierWatcher", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    watcher.StatusNotifierHostRegistered()
    return False


loop = GLib.MainLoop()
names = [dbus.service.BusName("org.freedesktop.Notifications", bus),
         dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)]


def owner_changed(name, old_owner, new_owner):
    # As a panel does, an item whose owner left the bus is dropped (a
    # program that ended or restarted), not asked again every round.
    if not new_owner:
        watcher.items = [(n, p) for n, p in watcher.items if n not in (name, old_owner)]


bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged", dbus_interface="org.freedesktop.DBus",
                        bus_name="org.freedesktop.DBus", path="/org/freedesktop/DBus")
GLib.timeout_add(200, read_tray)
GLib.timeout_add(200, list_items)
write_whole("address", os.environ.get("DBUS_SESSION_BUS_ADDRESS", ""))
status = [0]
if PROGRAM:
    child = subprocess.Popen(PROGRAM)

    def watch(pid, code):
        status[0] = os.waitstatus_to_exitcode(code)
        loop.quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, watch)
loop.run()
sys.exit(status[0] if status[0] >= 0 else 128 - status[0])
