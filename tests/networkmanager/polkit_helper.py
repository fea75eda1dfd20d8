#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A stand-in for polkit's setuid helper (polkit-agent-helper-1) in the tests
# of the program's authentication agent, speaking its protocol: the user
# name as the argument, the cookie as the first line on standard input; it
# asks for the password with "PAM_PROMPT_ECHO_OFF Password: " and reads one
# line; right, it tells the authority on the bus (AuthenticationAgentResponse2)
# and says SUCCESS, wrong FAILURE. The right passwords are in the JSON file
# FAKE_POLKIT_PASSWORDS names ({user: password}); what it was given is
# appended to FAKE_POLKIT_HELPER_LOG (the user, and whether the password
# was right, never the password).
import json
import os
import pwd
import sys

import dbus


def note(line):
    with open(os.environ["FAKE_POLKIT_HELPER_LOG"], "a") as f:
        f.write(line + "\n")


def main():
    user = sys.argv[1]
    cookie = sys.stdin.readline().rstrip("\n")
    passwords = json.load(open(os.environ["FAKE_POLKIT_PASSWORDS"]))
    print("PAM_TEXT_INFO checking as PAM would", flush=True)
    print("PAM_PROMPT_ECHO_OFF Password: ", flush=True)
    typed = sys.stdin.readline()
    right = typed.endswith("\n") and typed[:-1] == passwords.get(user)
    note("%s %s" % (user, "right" if right else "wrong"))
    if not right:
        print("FAILURE", flush=True)
        return
    bus = dbus.SystemBus()
    authority = bus.get_object("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority")
    identity = ("unix-user", {"uid": dbus.UInt32(pwd.getpwnam(user).pw_uid)})
    authority.AuthenticationAgentResponse2(dbus.UInt32(os.getuid()), cookie, identity,
                                           dbus_interface="org.freedesktop.PolicyKit1.Authority")
    print("SUCCESS", flush=True)


if __name__ == "__main__":
    main()
