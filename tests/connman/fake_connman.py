#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted ConnMan for the ConnMan service's tests: net.connman on a
# private bus with the Wi-Fi technology, devices, services and outcomes of
# a JSON scenario (argv[1]), and a log of what it was asked (argv[2], one
# JSON object per line). A join takes the key from the provisioning files
# in the scenario's state_dir, as ConnMan does; with a wrong key it asks
# the registered agent for another and fails once the agent declines, and
# without an agent it never answers Connect, as ConnMan does. Keys are
# compared here and never written to the log.
#
# Scenario keys (all optional):
#   state_dir     ConnMan's state directory (provisioning files *.config)
#   powered       whether Wi-Fi is on (true)
#   no_wifi       ConnMan has no Wi-Fi technology
#   devices       [{name, address (12 hex digits), networks, scan_networks}]
#                 networks: [{ssid | ssid_hex, security ("psk"), strength
#                 (0..100), passphrase | passphrase_hex, state ("idle"), connect}] where
#                 connect is "key" (the default: the provisioning file's key
#                 decides), "in_progress" (as "key", but Connect answers
#                 InProgress at once, as when ConnMan began by itself),
#                 "never" (no answer), "quit" (ConnMan exits), "vanish"
#                 (the service leaves the list), "connect-failed" (Error and
#                 State failure), "failure" (State failure alone, the
#                 service's Error, "error" (""), unchanged and so not
#                 signalled), or a D-Bus error name to answer with.
#                 scan_networks: what a scan finds when networks is empty.
#   scan          "ok" (default), "never" (no answer), "in_progress", "quit"
#   agent_taken   another program's agent is registered (AlreadyExists)
#   bad           {"GetServices" | "GetTechnologies" | "Powered": "garbage"}
#   iwd           also own net.connman.iwd (ConnMan over iwd)
#   restart_after [call, n]: ConnMan restarts as it answers the n-th call of
#                 that name (see tests/support/restarting_service.py)
import glob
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

NAME = "net.connman"
CM = "net.connman"

scenario = json.load(open(sys.argv[1]))
state_dir = scenario.get("state_dir", "")
bad = scenario.get("bad", {})
restart = Restart()
log = CallLog(scenario, NAME, restart)


def failed(name, text="Operation failed"):
    return dbus.exceptions.DBusException(text, name=name)


def derive(passphrase, ssid):
    return hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32).hex()


def passphrase_of(spec):
    if "passphrase_hex" in spec:
        return bytes.fromhex(spec["passphrase_hex"]).decode()
    return spec.get("passphrase", "")


def provisioned_key(ssid):
    """The Passphrase of the provisioning file that names the SSID."""
    for path in sorted(glob.glob(os.path.join(state_dir, "*.config"))):
        section = {}
        for line in open(path):
            if "=" in line:
                key, value = (part.strip() for part in line.split("=", 1))
                section[key] = value
        if section.get("SSID") == ssid.hex():
            log(file=os.path.basename(path), mode=oct(os.stat(path).st_mode & 0o777),
                type=section.get("Type"), security=section.get("Security"))
            return section.get("Passphrase")
    return None


class Agents:
    agent = None  # (sender, path)


class Service(dbus.service.Object):
    def __init__(self, bus, device, spec):
        self.device = device
        self.spec = spec
        self.ssid = (bytes.fromhex(spec["ssid_hex"]) if "ssid_hex" in spec
                     else spec["ssid"].encode())
        self.security = spec.get("security", "psk")
        self.ident = "wifi_%s_%s_managed_%s" % (device.address, self.ssid.hex(), self.security)
        self.path = "/net/connman/service/" + self.ident
        self.state = spec.get("state", "idle")
        self.error = spec.get("error", "")
        super().__init__(bus, self.path)

    def properties(self):
        props = {
            "Type": dbus.String("wifi"),
            "Name": dbus.String(self.ssid.decode(errors="replace").replace("\0", "?")),
            "Security": dbus.Array([self.security], signature="s"),
            "Strength": dbus.Byte(self.spec.get("strength", 50)),
            "State": dbus.String(self.state),
            "Favorite": dbus.Boolean(False),
            "Ethernet": dbus.Dictionary({"Method": "auto", "Interface": self.device.name,
                                         "Address": "02:00:00:00:00:01"}, signature="sv"),
        }
        if self.error:
            props["Error"] = dbus.String(self.error)
        return dbus.Dictionary(props, signature="sv")

    @dbus.service.signal(CM + ".Service", signature="sv")
    def PropertyChanged(self, name, value):
        pass

    def set(self, name, value):
        setattr(self, name.lower(), value)
        self.PropertyChanged(name, dbus.String(value, variant_level=1))

    @dbus.service.method(CM + ".Service", in_signature="", out_signature="a{sv}")
    def GetProperties(self):
        log(call="GetProperties", service=self.ssid.hex())
        return self.properties()

    @dbus.service.method(CM + ".Service", in_signature="", out_signature="",
                         async_callbacks=("done", "fail"))
    def Connect(self, done, fail):
        outcome = self.spec.get("connect", "key")
        log(call="Connect", service=self.ssid.hex(), agent=Agents.agent is not None)
        if self.state in ("ready", "online"):
            fail(failed(CM + ".Error.AlreadyConnected", "Already connected"))
            return
        if outcome == "never":
            return
        if outcome == "quit":
            os._exit(0)
        if outcome == "vanish":
            self.device.services.remove(self)
            self.remove_from_connection()
            Manager.instance.ServicesChanged(dbus.Array([], signature="(oa{sv})"),
                                             dbus.Array([dbus.ObjectPath(self.path)],
                                                        signature="o"))
            return
        if outcome == "failure":  # no Error signalled: it is unchanged, or there is none
            self.state = "association"
            self.PropertyChanged("State", dbus.String("association", variant_level=1))
            self.set("State", "failure")
            return
        if outcome == "connect-failed":
            self.set("State", "association")
            self.set("Error", "connect-failed")
            self.set("State", "failure")
            fail(failed(CM + ".Error.Failed", "Input/output error"))
            return
        if outcome not in ("key", "in_progress"):
            fail(failed(outcome))
            return
        if outcome == "in_progress":
            fail(failed(CM + ".Error.InProgress", "In progress"))
            done = fail = None
        self.set("Error", "")
        self.set("State", "association")
        GLib.timeout_add(50, lambda: self.handshake(done, fail) and False)

    def handshake(self, done, fail):
        right = derive(passphrase_of(self.spec), self.ssid)
        key = provisioned_key(self.ssid)
        ok = key == right
        log(joined=ok, key_given=key is not None)
        if ok:
            self.set("State", "configuration")
            self.set("State", "ready")
            if done:
                done()
            return
        self.set("Error", "invalid-key")
        if Agents.agent is None:
            return  # ConnMan waits for an agent to ask, and never answers Connect
        sender, path = Agents.agent
        agent = self.connection.get_object(sender, path, introspect=False)
        fields = dbus.Dictionary({
            "Passphrase": dbus.Dictionary({"Type": "psk", "Requirement": "mandatory"},
                                          signature="sv"),
            "PreviousPassphrase": dbus.Dictionary({"Type": "psk", "Requirement": "informational",
                                                   "Value": key or ""}, signature="sv"),
        }, signature="sv")

        def answered(values):
            log(agent="answered")
            self.end_failed(fail)

        def refused(error):
            log(agent="declined", error=error.get_dbus_name())
            self.end_failed(fail)

        agent.RequestInput(dbus.ObjectPath(self.path), fields, dbus_interface=CM + ".Agent",
                           reply_handler=answered, error_handler=refused)

    def end_failed(self, fail):
        self.set("State", "failure")
        if fail:
            fail(failed(CM + ".Error.OperationAborted", "Operation aborted"))

    @dbus.service.method(CM + ".Service", in_signature="", out_signature="")
    def Disconnect(self):
        log(call="Disconnect", service=self.ssid.hex())
        if self.state not in ("association", "configuration", "ready", "online"):
            raise failed(CM + ".Error.NotConnected", "Not connected")
        self.set("State", "idle")

    @dbus.service.method(CM + ".Service", in_signature="", out_signature="")
    def Remove(self):
        log(call="Remove", service=self.ssid.hex())


class Device:
    def __init__(self, bus, spec, index):
        self.bus = bus
        self.spec = spec
        self.name = spec["name"]
        self.address = spec.get("address", "0200000000%02x" % (index + 1))
        self.services = [Service(bus, self, n) for n in spec.get("networks", [])]

    def scanned(self):
        if not self.services:
            self.services = [Service(self.bus, self, n) for n in self.spec.get("scan_networks", [])]


class Technology(dbus.service.Object):
    def __init__(self, bus, devices):
        super().__init__(bus, "/net/connman/technology/wifi")
        self.devices = devices
        self.powered = scenario.get("powered", True)

    def properties(self):
        powered = dbus.String("yes") if bad.get("Powered") == "garbage" else \
            dbus.Boolean(self.powered)
        return dbus.Dictionary({"Name": "WiFi", "Type": "wifi", "Powered": powered,
                                "Connected": False, "Tethering": False}, signature="sv")

    @dbus.service.method(CM + ".Technology", in_signature="", out_signature="a{sv}")
    def GetProperties(self):
        log(call="GetProperties", technology="wifi")
        return self.properties()

    @dbus.service.method(CM + ".Technology", in_signature="sv", out_signature="")
    def SetProperty(self, name, value):
        log(call="SetProperty", technology="wifi", name=name)

    @dbus.service.method(CM + ".Technology", in_signature="", out_signature="",
                         async_callbacks=("done", "fail"))
    def Scan(self, done, fail):
        log(call="Scan")
        how = scenario.get("scan", "ok")
        if how == "quit":
            GLib.timeout_add(50, lambda: os._exit(0))
        elif how == "in_progress":
            fail(failed(CM + ".Error.InProgress", "In progress"))
        elif how != "never":
            def end():
                for d in self.devices:
                    d.scanned()
                done()
                return False
            GLib.timeout_add(100, end)


class Manager(dbus.service.Object):
    instance = None

    def __init__(self, bus, devices):
        super().__init__(bus, "/")
        self.devices = devices
        Manager.instance = self

    @dbus.service.signal(CM + ".Manager", signature="a(oa{sv})ao")
    def ServicesChanged(self, changed, removed):
        pass

    @dbus.service.method(CM + ".Manager", in_signature="", out_signature=None)
    def GetTechnologies(self):
        log(call="GetTechnologies")
        if bad.get("GetTechnologies") == "garbage":
            return dbus.Array([dbus.Int32(5)], signature="i")
        found = [dbus.Struct((dbus.ObjectPath("/net/connman/technology/ethernet"),
                              dbus.Dictionary({"Type": "ethernet", "Powered": True},
                                              signature="sv")), signature="oa{sv}")]
        if not scenario.get("no_wifi"):
            found.append(dbus.Struct((dbus.ObjectPath("/net/connman/technology/wifi"),
                                      Technology.instance.properties()), signature="oa{sv}"))
        return dbus.Array(found, signature="(oa{sv})")

    @dbus.service.method(CM + ".Manager", in_signature="", out_signature=None)
    def GetServices(self):
        log(call="GetServices")
        if bad.get("GetServices") == "garbage":
            return dbus.Array([dbus.String("not a service")], signature="s")
        found = [dbus.Struct((dbus.ObjectPath("/net/connman/service/ethernet_0200000000aa_cable"),
                              dbus.Dictionary({"Type": "ethernet", "State": "ready"},
                                              signature="sv")), signature="oa{sv}")]
        if Technology.instance.powered:
            for d in self.devices:
                for s in d.services:
                    found.append(dbus.Struct((dbus.ObjectPath(s.path), s.properties()),
                                             signature="oa{sv}"))
        return dbus.Array(found, signature="(oa{sv})")

    @dbus.service.method(CM + ".Manager", in_signature="o", out_signature="",
                         sender_keyword="sender")
    def RegisterAgent(self, path, sender=None):
        log(call="RegisterAgent")
        if scenario.get("agent_taken"):
            raise failed(CM + ".Error.AlreadyExists", "Already exists")
        Agents.agent = (sender, path)

    @dbus.service.method(CM + ".Manager", in_signature="o", out_signature="",
                         sender_keyword="sender")
    def UnregisterAgent(self, path, sender=None):
        log(call="UnregisterAgent")
        Agents.agent = None


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = restart.bus = dbus.SystemBus()
    devices = [Device(bus, d, i) for i, d in enumerate(scenario.get("devices", []))]
    Technology.instance = Technology(bus, devices)
    Manager(bus, devices)
    names = [dbus.service.BusName(NAME, bus)]
    if scenario.get("iwd"):
        names.append(dbus.service.BusName("net.connman.iwd", bus))
    print("ready", flush=True)
    GLib.MainLoop().run()
    del names


if __name__ == "__main__":
    main()
