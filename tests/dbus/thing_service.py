#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted service for the D-Bus layer's tests: org.example.Thing at
# /org/example/Thing with a property of each common type, and methods that
# fail, answer late, change a property later or leave the bus.
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.example.Thing"
PATH = "/org/example/Thing"
IFACE = "org.example.Thing"
PROPS = "org.freedesktop.DBus.Properties"


class Thing(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.props = {
            "Flag": dbus.Boolean(True),
            "Byte": dbus.Byte(7),
            "Int": dbus.Int32(-5),
            "Count": dbus.UInt32(42),
            "Big": dbus.Int64(-(2**40)),
            "Time": dbus.UInt64(2**40),
            "Ratio": dbus.Double(0.5),
            "Name": dbus.String("thing"),
            "Path": dbus.ObjectPath(PATH),
            "Raw": dbus.ByteArray(b"\x00\xffA"),
            "Names": dbus.Array(["a", "b"], signature="s"),
            "Paths": dbus.Array([dbus.ObjectPath("/a")], signature="o"),
            "Pair": dbus.Struct((1, 2), signature="ii"),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(IFACE, in_signature="s")
    def Fail(self, name):
        raise dbus.exceptions.DBusException("scripted failure", name=name)

    @dbus.service.method(IFACE)
    def Denied(self):
        pass

    @dbus.service.method(IFACE, in_signature="u", async_callbacks=("done", "failed"))
    def Sleep(self, ms, done, failed):
        GLib.timeout_add(ms, lambda: done() and False)

    @dbus.service.method(IFACE, in_signature="usv")
    def ChangeLater(self, ms, name, value):
        def change():
            self.props[name] = value
            self.PropertiesChanged(IFACE, {name: value}, [])
            return False

        GLib.timeout_add(ms, change)

    @dbus.service.method(IFACE, in_signature="u")
    def Quit(self, ms):
        GLib.timeout_add(ms, lambda: os._exit(0))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    thing = Thing(bus)
    name = dbus.service.BusName(NAME, bus)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    loop.run()


if __name__ == "__main__":
    main()
