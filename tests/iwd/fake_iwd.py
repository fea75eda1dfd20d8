#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted iwd for the iwd service's tests: net.connman.iwd on a private
# bus with the devices, networks and outcomes of a JSON scenario (argv[1]),
# and a log of what it was asked (argv[2], one JSON object per line). It
# reads network files from the scenario's state_dir and asks the client's
# Agent as iwd does: when there is no file, or after a failed handshake.
# Passphrases and keys are compared here and never written to the log.
#
# Scenario keys (all optional):
#   state_dir     directory of network files (<ssid>.psk or =<hex>.psk)
#   devices       [{name, powered (true), phy (0), index, networks, scan_networks}]
#                 networks: [{ssid | ssid_hex, type ("psk"), signal (1/100 dBm),
#                 passphrase | passphrase_hex, connect}] where connect is "key" (the default:
#                 the right key or passphrase joins), "never" (no answer),
#                 "quit" (iwd exits), or a D-Bus error name to answer with.
#                 scan_networks: what a scan finds when networks is empty.
#   scan          "ok" (default), "never" (Scanning stays true), "busy" (a
#                 scan of iwd's own is running and ends soon), "quit"
#   bad           {"GetManagedObjects" | "GetOrderedNetworks" | "Powered": "garbage"}
#   restart_after [call, n]: iwd restarts as it answers the n-th call of that
#                 name, the successor started with the scenario "successor"
#                 (logging to argv[2] + ".successor") taking the name before
#                 the answer is sent; this one answers nothing more and ends
import hashlib
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from call_log import CallLog  # noqa: E402
from restarting_service import Restart  # noqa: E402

NAME = "net.connman.iwd"
IWD = "net.connman.iwd"
PROPS = "org.freedesktop.DBus.Properties"
ROOT = "/net/connman/iwd"

scenario = json.load(open(sys.argv[1]))
state_dir = scenario.get("state_dir", "")
bad = scenario.get("bad", {})


restart = Restart()
log = CallLog(scenario, NAME, restart)


def failed(name, text="Operation failed"):
    return dbus.exceptions.DBusException(text, name=name)


def plain(ssid):
    return len(ssid) > 0 and all(
        chr(b).isascii() and (chr(b).isalnum() or chr(b) in " -_") for b in ssid)


def file_key(ssid):
    name = ssid.decode() if plain(ssid) else "=" + ssid.hex()
    path = os.path.join(state_dir, name + ".psk")
    if not state_dir or not os.path.exists(path):
        return None
    mode = os.stat(path).st_mode & 0o777
    log(file=name + ".psk", mode=oct(mode))
    for line in open(path):
        if line.startswith("PreSharedKey="):
            return line.strip().split("=", 1)[1]
        if line.startswith("Passphrase="):
            log(file_has_passphrase=True)
    return ""


def iwd_hex(ssid):
    # iwd 2.3 formats each byte as a signed char: 0x80 and up sign-extended
    return "".join("%02x" % b if b < 0x80 else "ffffff%02x" % b for b in ssid)


def passphrase_of(spec):
    if "passphrase_hex" in spec:
        return bytes.fromhex(spec["passphrase_hex"]).decode()
    return spec.get("passphrase")


def derive(passphrase, ssid):
    return hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32).hex()


class Agents:
    agent = None  # (sender, path)


class Network(dbus.service.Object):
    def __init__(self, bus, device, spec):
        self.device = device
        self.spec = spec
        self.ssid = (bytes.fromhex(spec["ssid_hex"]) if "ssid_hex" in spec
                     else spec["ssid"].encode())
        self.type = spec.get("type", "psk")
        self.path = device.path + "/" + iwd_hex(self.ssid) + "_" + self.type
        self.known = ROOT + "/" + iwd_hex(self.ssid) + "_" + self.type
        self.failed_before = False
        super().__init__(bus, self.path)

    @dbus.service.method(IWD + ".Network", in_signature="", out_signature="",
                         async_callbacks=("done", "fail"))
    def Connect(self, done, fail):
        outcome = self.spec.get("connect", "key")
        log(call="Connect", network=self.ssid.hex())
        if outcome == "never":
            return
        if outcome == "quit":
            os._exit(0)
        if outcome != "key":
            fail(failed(outcome))
            return
        right = derive(passphrase_of(self.spec) or "", self.ssid)
        key = None if self.failed_before else file_key(self.ssid)
        if key is not None:
            self.finish(key == right, done, fail, "file")
            return
        if Agents.agent is None:
            fail(failed("net.connman.iwd.NoAgent", "No Agent registered"))
            return
        sender, path = Agents.agent
        agent = self.connection.get_object(sender, path, introspect=False)

        def answered(passphrase):
            ok = str(passphrase) == passphrase_of(self.spec)
            log(agent="asked", right=ok)
            self.finish(ok, done, fail, "agent")

        def refused(error):
            log(agent="refused", error=error.get_dbus_name())
            fail(failed("net.connman.iwd.Aborted"))

        agent.RequestPassphrase(dbus.ObjectPath(self.path), dbus_interface=IWD + ".Agent",
                                reply_handler=answered, error_handler=refused)

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log(get=name)
        if name == "KnownNetwork":
            return dbus.ObjectPath(self.known)
        raise failed("org.freedesktop.DBus.Error.InvalidArgs", "no such property")

    def finish(self, ok, done, fail, source):
        log(joined=ok, source=source)
        if ok:
            self.failed_before = False
            self.device.connected = self.path
            done()
        else:
            self.failed_before = True
            fail(failed("net.connman.iwd.Failed"))


class KnownNetwork(dbus.service.Object):
    paths = []  # every one, for GetManagedObjects

    @dbus.service.method(IWD + ".KnownNetwork", in_signature="", out_signature="")
    def Forget(self):
        log(call="Forget", path=self.__dbus_object_path__)


class Device(dbus.service.Object):
    def __init__(self, bus, spec, index):
        self.spec = spec
        self.path = "%s/%d/%d" % (ROOT, spec.get("phy", 0), spec.get("index", index + 1))
        self.powered = spec.get("powered", True)
        self.scanning = scenario.get("scan") == "busy"
        self.connected = None
        super().__init__(bus, self.path)
        self.networks = [Network(bus, self, n) for n in spec.get("networks", [])]
        if self.scanning:
            GLib.timeout_add(100, self.end_scan)

    def interfaces(self):
        props = {
            "Name": dbus.String(self.spec["name"]),
            "Powered": dbus.Boolean(self.powered),
            "Mode": dbus.String("station"),
            "Address": dbus.String("02:00:00:00:00:01"),
        }
        found = {IWD + ".Device": dbus.Dictionary(props, signature="sv")}
        if self.powered:
            found[IWD + ".Station"] = dbus.Dictionary(
                {"Scanning": dbus.Boolean(self.scanning), "State": dbus.String("disconnected")},
                signature="sv")
        return found

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log(get=name)
        if name == "Powered":
            return dbus.String("yes") if bad.get("Powered") == "garbage" else \
                dbus.Boolean(self.powered)
        if name == "Scanning":
            return dbus.Boolean(self.scanning)
        return self.interfaces()[interface][name]

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set_scanning(self, value):
        self.scanning = value
        self.PropertiesChanged(IWD + ".Station", {"Scanning": dbus.Boolean(value)}, [])

    def end_scan(self):
        if not self.networks:
            self.networks = [Network(self.connection, self, n)
                             for n in self.spec.get("scan_networks", [])]
        self.set_scanning(False)
        return False

    @dbus.service.method(IWD + ".Station", in_signature="", out_signature=None)
    def GetOrderedNetworks(self):
        log(call="GetOrderedNetworks", device=self.spec["name"])
        if bad.get("GetOrderedNetworks") == "garbage":
            return dbus.Array([dbus.String("not a network")], signature="s")
        return dbus.Array([dbus.Struct((dbus.ObjectPath(n.path), dbus.Int16(n.spec["signal"])),
                                       signature="on") for n in self.networks],
                          signature="(on)")

    @dbus.service.method(IWD + ".Station", in_signature="", out_signature="")
    def Scan(self):
        log(call="Scan", device=self.spec["name"])
        how = scenario.get("scan", "ok")
        if self.scanning:
            raise failed("net.connman.iwd.Busy", "Operation already in progress")
        if how == "quit":
            GLib.timeout_add(50, lambda: os._exit(0))
            return
        GLib.idle_add(lambda: self.set_scanning(True) and False)
        if how != "never":
            GLib.timeout_add(100, self.end_scan)

    @dbus.service.method(IWD + ".Station", in_signature="", out_signature="")
    def Disconnect(self):
        log(call="Disconnect", device=self.spec["name"])
        if self.connected is None:
            raise failed("net.connman.iwd.NotConnected", "Not connected")
        self.connected = None


class Root(dbus.service.Object):
    def __init__(self, bus, devices):
        super().__init__(bus, "/")
        self.devices = devices

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", in_signature="",
                         out_signature=None)
    def GetManagedObjects(self):
        log(call="GetManagedObjects")
        if bad.get("GetManagedObjects") == "garbage":
            return dbus.Array([dbus.Int32(5)], signature="i")
        objects = {dbus.ObjectPath(ROOT): {IWD + ".AgentManager": dbus.Dictionary(
            {}, signature="sv")}}
        for d in self.devices:
            objects[dbus.ObjectPath(d.path)] = d.interfaces()
        # A device in another mode is no station.
        objects[dbus.ObjectPath(ROOT + "/9/9")] = {IWD + ".Device": dbus.Dictionary(
            {"Name": "ap0", "Powered": True, "Mode": "ap"}, signature="sv")}
        for path in KnownNetwork.paths:
            objects[dbus.ObjectPath(path)] = {IWD + ".KnownNetwork": dbus.Dictionary(
                {"Type": path.rsplit("_", 1)[1]}, signature="sv")}
        return dbus.Dictionary(objects, signature="oa{sa{sv}}")


class AgentManager(dbus.service.Object):
    @dbus.service.method(IWD + ".AgentManager", in_signature="o", out_signature="",
                         sender_keyword="sender")
    def RegisterAgent(self, path, sender=None):
        log(call="RegisterAgent")
        Agents.agent = (sender, path)

    @dbus.service.method(IWD + ".AgentManager", in_signature="o", out_signature="",
                         sender_keyword="sender")
    def UnregisterAgent(self, path, sender=None):
        log(call="UnregisterAgent")
        Agents.agent = None


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = restart.bus = dbus.SystemBus()
    devices = [Device(bus, d, i) for i, d in enumerate(scenario.get("devices", []))]
    Root(bus, devices)
    AgentManager(bus, ROOT)
    known = set()
    for d in devices:
        for n in d.spec.get("networks", []) + d.spec.get("scan_networks", []):
            ssid = bytes.fromhex(n["ssid_hex"]) if "ssid_hex" in n else n["ssid"].encode()
            known.add(ROOT + "/" + iwd_hex(ssid) + "_" + n.get("type", "psk"))
    for path in sorted(known):
        KnownNetwork(bus, path)
        KnownNetwork.paths.append(path)
    # Released when it goes; queued behind the owner it succeeds, as a restarted iwd waits.
    name = dbus.service.BusName(NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
