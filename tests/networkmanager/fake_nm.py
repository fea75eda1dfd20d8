#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted NetworkManager on a private bus, for the service's tests: the
# objects and signals the service uses, driven by a scenario (JSON file, the
# first argument). It prints "ready" once it owns its name. Every call is
# appended to the scenario's "log" file by method name, and the stored
# connections are written to its "store" file (mode 0600, secrets included,
# like NetworkManager's own store) after every change.
#
# Scenario keys (all optional):
#   devices: [{name, type (2), managed (true), wireless: {prop: override},
#             props: {prop: override}}]; an override is null (the property is
#             missing) or [signature, value] (e.g. ["s", "x"] for a wrong type)
#   access_points: [{ssid | ssid_hex, strength, bssid, mode (2), flags (1),
#                   wpa (0), rsn (0x188), props: {prop: override},
#                   after_scan (false: listed only once a scan has been asked for)}]
#   device_base: the number of the first device's object path (0), another
#             after a restart as NetworkManager numbers them anew
#   passphrases: {ssid text: passphrase}, what a join checks the key against
#   last_scan_age_ms: the age of the last scan at start-up (null: never)
#   scan: "completes" (default) | "silent" | "leave" | "not-allowed"
#   join: "decide" (default: by SSID and key) | "silent" | "leave" |
#         {"reason": N} (the device fails with reason N)
#   deny: [method names answered with NetworkManager's PermissionDenied]
#   polkit: {actions: {method name: polkit action}, identities: [uid, ...]
#             (default: this process's)}: a scripted polkit authority on the
#             same bus, and each listed method refused (PermissionDenied, as
#             NetworkManager does) unless the caller has registered an
#             authentication agent (RegisterAuthenticationAgent, its subject
#             checked against /proc) and that agent's BeginAuthentication has
#             been answered after the helper told the authority the cookie
#             (AuthenticationAgentResponse2); each call asks anew
#   connections: [settings dicts as GetSettings gives them] stored at start
#   settings_together: GetSettings answered only once this many are waiting
#             (or every listed connection has been asked for): a client
#             asking one at a time gets no answer
#   deleted_after_list: [connection ids] deleted once the first
#             ListConnections has listed them
#   settings_leave: the first GetSettings ends the fake, unanswered
#   restart_after: a logged call ("ListConnections", "Update"): NetworkManager
#             restarts as it answers the first one, the successor started with
#             the scenario "successor" (its own log and store) taking the name
#             before the answer is sent; this one answers nothing more and ends
import hashlib
import json
import os
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from restarting_service import Restart  # noqa: E402

NM = "org.freedesktop.NetworkManager"
PROPS = "org.freedesktop.DBus.Properties"
DEVICE = NM + ".Device"
WIRELESS = NM + ".Device.Wireless"
AP = NM + ".AccessPoint"
SETTINGS = NM + ".Settings"
CONNECTION = NM + ".Settings.Connection"
ACTIVE = NM + ".Connection.Active"
# "to-disk" (NMSettingsAddConnection2Flags): AddConnection and Update always store so.
TO_DISK = 0x1

scenario = json.load(open(sys.argv[1]))
log_path = scenario.get("log")
store_path = scenario.get("store")


restart = Restart()


def note(line):
    if log_path:
        with open(log_path, "a") as f:
            f.write(line + "\n")


def log(name):
    """Each call's first step."""
    restart.gone()
    note(name)
    if name == scenario.get("restart_after") and not restart.done:
        restart.hand_over(NM, scenario["successor"])


def refusal():
    return dbus.exceptions.DBusException(
        "Not authorized to control networking.", name=NM + ".PermissionDenied")


POLKIT = "org.freedesktop.PolicyKit1"
AUTHORITY = POLKIT + ".Authority"
AGENT = POLKIT + ".AuthenticationAgent"
authority = None  # the scripted polkit, with a "polkit" scenario


def start_time(pid):
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read()
    return int(stat[stat.rindex(")") + 2:].split()[19])


class Authority(dbus.service.Object):
    def __init__(self, bus, policy):
        super().__init__(bus, "/org/freedesktop/PolicyKit1/Authority")
        self.bus = bus
        self.policy = policy
        self.agents = {}  # the registering client's unique name: its agent's path
        self.cookies = {}  # cookie: whether the helper said it was authenticated
        self.count = 0

    @dbus.service.method(AUTHORITY, in_signature="(sa{sv})ss", sender_keyword="sender")
    def RegisterAuthenticationAgent(self, subject, locale, path, sender):
        kind, details = subject
        pid = int(details.get("pid", 0))
        daemon = dbus.Interface(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                "org.freedesktop.DBus")
        bus_pid = int(daemon.GetConnectionUnixProcessID(sender))
        # As polkit: the subject must be the caller's own process, as it is now.
        if kind != "unix-process" or pid != bus_pid or \
                int(details.get("start-time", 0)) != start_time(pid) or \
                int(details.get("uid", -1)) != os.stat("/proc/%d" % pid).st_uid:
            note("RegisterAuthenticationAgent refused %s" % plain(subject))
            raise dbus.exceptions.DBusException("bad subject", name=POLKIT + ".Error.Failed")
        note("RegisterAuthenticationAgent")
        self.agents[sender] = path

    # What the setuid helper says once PAM has accepted the password.
    @dbus.service.method(AUTHORITY, in_signature="us(sa{sv})")
    def AuthenticationAgentResponse2(self, uid, cookie, identity):
        note("AuthenticationAgentResponse2 uid=%d" % uid)
        if cookie in self.cookies:
            self.cookies[cookie] = True

    # allowed() once the caller's agent has authenticated someone for this
    # call, refused() otherwise.
    def authorize(self, sender, method, allowed, refused):
        path = self.agents.get(sender)
        if path is None:
            return refused()
        self.count += 1
        cookie = "cookie-%d-%d" % (os.getpid(), self.count)
        self.cookies[cookie] = False
        uids = self.policy.get("identities", [os.getuid()])
        identities = dbus.Array([("unix-user", {"uid": dbus.UInt32(uid)}) for uid in uids],
                                signature="(sa{sv})")
        action = self.policy["actions"][method]

        def answered(*_):
            done = self.cookies.pop(cookie)
            note("BeginAuthentication answered" + ("" if done else " unauthenticated"))
            allowed() if done else refused()

        def failed(e):
            self.cookies.pop(cookie, None)
            note("BeginAuthentication failed " + e.get_dbus_name())
            refused()

        self.bus.call_async(sender, path, AGENT, "BeginAuthentication", "sssa{ss}sa(sa{sv})",
                            (action, "System policy prevents it", "", {}, cookie, identities),
                            answered, failed, timeout=3600)


# A method NetworkManager asks polkit about: work() once allowed, its
# result the reply.
def guarded(name, sender, work, reply, error, logged=None):
    def run():
        try:
            result = work()
        except dbus.exceptions.DBusException as e:
            return error(e)
        return reply() if result is None else reply(result)
    log(logged or name)
    if name in scenario.get("deny", []):
        return error(refusal())
    if authority is None or name not in authority.policy["actions"]:
        return run()
    authority.authorize(sender, name, run, lambda: error(refusal()))


def typed(signature, value):
    kinds = {"s": dbus.String, "o": dbus.ObjectPath, "u": dbus.UInt32, "i": dbus.Int32,
             "y": dbus.Byte, "b": dbus.Boolean, "x": dbus.Int64, "t": dbus.UInt64}
    if signature == "ay":
        return dbus.ByteArray(bytes(value))
    if signature == "as":
        return dbus.Array(value, signature="s")
    return kinds[signature](value)


def apply(props, overrides):
    for name, override in (overrides or {}).items():
        if override is None:
            props.pop(name, None)
        else:
            props[name] = typed(*override)


def boot_ms():
    return int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000)


def plain(value):
    """A D-Bus value as JSON can hold it (bytes as a list of numbers)."""
    if isinstance(value, dbus.Dictionary) or isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list, dbus.ByteArray, bytes)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.UInt32, dbus.Int32, dbus.Int64, dbus.UInt64, int)):
        return int(value)
    return str(value)


class Object(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.props = {}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log("Get " + name)
        try:
            return self.props[interface][name]
        except KeyError:
            raise dbus.exceptions.DBusException(
                "No such property " + name, name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        restart.gone()
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.method(PROPS, in_signature="ssv", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Set(self, interface, name, value, sender, reply, error):
        guarded("Set", sender,
                lambda: self.props.setdefault(interface, {}).__setitem__(name, value),
                reply, error, logged="Set %s=%s" % (name, plain(value)))

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class AccessPoint(Object):
    def __init__(self, bus, index, spec):
        super().__init__(bus, "/org/freedesktop/NetworkManager/AccessPoint/%d" % index)
        if "ssid_hex" in spec:
            self.ssid = bytes.fromhex(spec["ssid_hex"])
        else:
            self.ssid = spec["ssid"].encode()
        props = {
            "Ssid": dbus.ByteArray(self.ssid),
            "Strength": dbus.Byte(spec.get("strength", 50)),
            "HwAddress": dbus.String(spec.get("bssid", "02:00:00:00:00:%02x" % index)),
            "Mode": dbus.UInt32(spec.get("mode", 2)),
            "Flags": dbus.UInt32(spec.get("flags", 1)),
            "WpaFlags": dbus.UInt32(spec.get("wpa", 0)),
            "RsnFlags": dbus.UInt32(spec.get("rsn", 0x188)),
        }
        apply(props, spec.get("props"))
        self.props[AP] = props
        self.listed = not spec.get("after_scan", False)


class Active(Object):
    def __init__(self, bus, index, connection):
        super().__init__(bus, "/org/freedesktop/NetworkManager/ActiveConnection/%d" % index)
        self.props[ACTIVE] = {"State": dbus.UInt32(1), "Connection": dbus.ObjectPath(connection)}

    @dbus.service.signal(ACTIVE, signature="uu")
    def StateChanged(self, state, reason):
        self.props[ACTIVE]["State"] = dbus.UInt32(state)


class Device(Object):
    def __init__(self, bus, index, spec, manager):
        super().__init__(bus, "/org/freedesktop/NetworkManager/Devices/%d" % index)
        self.manager = manager
        props = {
            "Interface": dbus.String(spec.get("name", "wlan%d" % index)),
            "DeviceType": dbus.UInt32(spec.get("type", 2)),
            "Managed": dbus.Boolean(spec.get("managed", True)),
            "State": dbus.UInt32(30),
            "Autoconnect": dbus.Boolean(True),
        }
        apply(props, spec.get("props"))
        self.props[DEVICE] = props
        age = scenario.get("last_scan_age_ms")
        wireless = {"LastScan": dbus.Int64(-1 if age is None else boot_ms() - age)}
        apply(wireless, spec.get("wireless"))
        self.props[WIRELESS] = wireless

    def state(self, new, reason):
        old = int(self.props[DEVICE]["State"])
        self.props[DEVICE]["State"] = dbus.UInt32(new)
        self.StateChanged(new, old, reason)

    @dbus.service.signal(DEVICE, signature="uuu")
    def StateChanged(self, new, old, reason):
        pass

    @dbus.service.method(DEVICE, sender_keyword="sender", async_callbacks=("reply", "error"))
    def Disconnect(self, sender, reply, error):
        guarded("Disconnect", sender, self.disconnect, reply, error)

    def disconnect(self):
        if int(self.props[DEVICE]["State"]) <= 30:
            raise dbus.exceptions.DBusException(
                "This device is not active", name=NM + ".Device.NotActive")
        self.props[DEVICE]["Autoconnect"] = dbus.Boolean(False)
        self.state(30, 39)

    @dbus.service.method(WIRELESS, in_signature="a{sv}", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RequestScan(self, options, sender, reply, error):
        ssids = options.get("ssids", [])
        if ssids:
            log("RequestScan for " + ",".join(bytes(s).decode(errors="replace") for s in ssids))
        guarded("RequestScan", sender, self.request_scan, reply, error)

    def request_scan(self):
        how = scenario.get("scan", "completes")
        if how == "completes":
            GLib.timeout_add(50, self.scanned)
        elif how == "leave":
            GLib.timeout_add(50, lambda: os._exit(0))
        elif how == "not-allowed":
            raise dbus.exceptions.DBusException(
                "Scanning not allowed while unavailable", name=DEVICE + ".NotAllowed")

    def scanned(self):
        for ap in self.manager.aps:
            ap.listed = True
        now = dbus.Int64(boot_ms())
        self.props[WIRELESS]["LastScan"] = now
        # Something else changing first: the wait must look at what changed.
        self.PropertiesChanged(DEVICE, {"State": self.props[DEVICE]["State"]}, [])
        self.PropertiesChanged(WIRELESS, {"LastScan": now}, [])
        return False

    @dbus.service.method(WIRELESS, out_signature="ao")
    def GetAllAccessPoints(self):
        log("GetAllAccessPoints")
        return dbus.Array([ap.path for ap in self.manager.aps if ap.listed], signature="o")


class Connection(Object):
    def __init__(self, bus, index, settings, manager):
        super().__init__(bus, "/org/freedesktop/NetworkManager/Settings/%d" % index)
        self.manager = manager
        self.settings = settings

    @dbus.service.method(CONNECTION, out_signature="a{sa{sv}}",
                         async_callbacks=("reply", "error"))
    def GetSettings(self, reply, error):
        log("GetSettings")
        if scenario.get("settings_leave"):
            os._exit(0)
        shown = {k: dict(v) for k, v in self.settings.items()}
        shown.get("802-11-wireless-security", {}).pop("psk", None)  # secrets stay in
        self.manager.answer_together(lambda: reply(dbus.Dictionary(
            {k: dbus.Dictionary(v, signature="sv") for k, v in shown.items()},
            signature="sa{sv}")))

    # Replaces the settings and stores them to disk.
    @dbus.service.method(CONNECTION, in_signature="a{sa{sv}}", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Update(self, settings, sender, reply, error):
        guarded("Update", sender, lambda: self.update(settings), reply, error)

    def update(self, settings):
        uuid = self.settings["connection"]["uuid"]
        if str(settings.get("connection", {}).get("uuid", uuid)) != str(uuid):
            raise dbus.exceptions.DBusException("uuid changed", name=SETTINGS + ".InvalidProperty")
        self.settings = self.manager.normalized(settings, uuid, TO_DISK)
        self.manager.save()

    @dbus.service.method(CONNECTION, sender_keyword="sender", async_callbacks=("reply", "error"))
    def Delete(self, sender, reply, error):
        guarded("Delete", sender, self.delete, reply, error)

    def delete(self):
        self.manager.connections.remove(self)
        self.remove_from_connection()
        self.manager.save()


class Manager(Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/NetworkManager")
        self.bus = bus
        self.aps = [AccessPoint(bus, i, spec)
                    for i, spec in enumerate(scenario.get("access_points", []))]
        base = scenario.get("device_base", 0)
        self.devices = [Device(bus, base + i, spec, self)
                        for i, spec in enumerate(scenario.get("devices", [{}]))]
        self.connections = []
        self.held = []  # GetSettings answers waiting for settings_together
        self.asked = 0  # GetSettings since the last ListConnections
        self.listed = 0
        self.count = 0
        self.actives = 0
        for settings in scenario.get("connections", []):
            wireless = settings.get("802-11-wireless", {})
            if isinstance(wireless.get("ssid"), str):  # as text in the scenario
                wireless["ssid"] = dbus.ByteArray(wireless["ssid"].encode())
            self.add(settings, 1)

    def answer_together(self, answer):
        self.held.append(answer)
        self.asked += 1
        if len(self.held) >= scenario.get("settings_together", 1) or self.asked >= self.listed:
            held, self.held = self.held, []
            for answer in held:
                answer()

    def normalized(self, settings, uuid, flags):
        result = {str(k): dict(v) for k, v in settings.items()}
        result.setdefault("connection", {})["uuid"] = dbus.String(uuid)
        result["flags"] = {"to-disk": dbus.Boolean(bool(flags & 1))}
        return result

    def add(self, settings, flags):
        self.count += 1
        uuid = "00000000-0000-4000-8000-%012d" % self.count
        connection = Connection(self.bus, self.count, self.normalized(settings, uuid, flags), self)
        self.connections.append(connection)
        self.save()
        return connection

    def save(self):
        if not store_path:
            return
        fd = os.open(store_path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            json.dump([plain(c.settings) for c in self.connections], f)
        os.rename(store_path + ".new", store_path)

    @dbus.service.method(NM, out_signature="ao")
    def GetDevices(self):
        log("GetDevices")
        return dbus.Array([d.path for d in self.devices], signature="o")

    @dbus.service.method(NM, in_signature="ooo", out_signature="o", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def ActivateConnection(self, connection, device, specific, sender, reply, error):
        guarded("ActivateConnection", sender, lambda: self.activate(connection, device), reply,
                error)

    def activate(self, connection, device):
        target = next(c for c in self.connections if c.path == connection)
        dev = next(d for d in self.devices if d.path == device)
        note("Activated " + str(target.settings["connection"]["id"]))
        self.actives += 1
        active = Active(self.bus, self.actives, connection)
        how = scenario.get("join", "decide")
        if how == "leave":
            GLib.timeout_add(50, lambda: os._exit(0))
        elif how != "silent":
            GLib.timeout_add(50, lambda: self.decide(target, dev, active, how) and False)
        return active.path

    def decide(self, connection, device, active, how):
        device.state(40, 0)
        ssid = bytes(connection.settings["802-11-wireless"]["ssid"])
        psk = str(connection.settings["802-11-wireless-security"].get("psk", ""))
        known = [ap for ap in self.aps if ap.ssid == ssid]
        passphrase = scenario.get("passphrases", {}).get(ssid.decode(errors="replace"))
        if isinstance(how, dict):
            reason = how["reason"]
        elif not known:
            reason = 53
        elif passphrase is not None and \
                psk != hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32).hex():
            reason = 7
        else:
            reason = None
        if reason is None:
            device.state(100, 0)
            active.StateChanged(2, 1)
        else:
            device.state(120, reason)
            device.state(30, 0)
            active.StateChanged(4, 3)


class Settings(Object):
    def __init__(self, bus, manager):
        super().__init__(bus, "/org/freedesktop/NetworkManager/Settings")
        self.manager = manager

    @dbus.service.method(SETTINGS, out_signature="ao")
    def ListConnections(self):
        log("ListConnections")
        manager = self.manager
        paths = [c.path for c in manager.connections]
        for name in scenario.pop("deleted_after_list", []):
            gone = next(c for c in manager.connections if c.settings["connection"]["id"] == name)
            manager.connections.remove(gone)
            gone.remove_from_connection()
            manager.save()
        manager.asked = 0
        manager.listed = len(manager.connections)
        return dbus.Array(paths, signature="o")

    # Adds a connection stored to disk.
    @dbus.service.method(SETTINGS, in_signature="a{sa{sv}}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def AddConnection(self, settings, sender, reply, error):
        guarded("AddConnection", sender, lambda: self.manager.add(settings, TO_DISK).path, reply,
                error)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = restart.bus = dbus.SystemBus()
    manager = Manager(bus)
    Settings(bus, manager)
    # Queued behind the owner it succeeds, as a restarted NetworkManager waits for its name.
    name = dbus.service.BusName(NM, bus)
    if "polkit" in scenario:
        global authority
        authority = Authority(bus, scenario["polkit"])
        polkit_name = dbus.service.BusName(POLKIT, bus)  # noqa: F841 (held while it runs)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
