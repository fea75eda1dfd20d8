# SPDX-License-Identifier: MIT
# A restart of a scripted D-Bus service under its client, for the fakes of
# NetworkManager and iwd: the successor (the same script, with a scenario of
# its own) queues for the name, takes it as the one before lets go, and the
# one before answers nothing more and ends.
import json
import os
import subprocess
import sys

from gi.repository import GLib


class Restart:
    def __init__(self):
        self.bus = None  # set once the service is on the bus
        self.done = False

    def gone(self):
        """Each call's first step: after the restart a call that still
        reaches the one before ends it unanswered (the bus says NoReply)."""
        if self.done:
            self.bus.flush()
            os._exit(0)

    def hand_over(self, name, successor, extra_arguments=()):
        """Before the answer to the call that restarts it is sent."""
        path = sys.argv[1] + ".successor"
        with open(path, "w") as f:
            json.dump(successor, f)
        child = subprocess.Popen([sys.executable, sys.argv[0], path, *extra_arguments],
                                 stdout=subprocess.PIPE)
        child.stdout.readline()  # "ready": its objects are there, its name queued behind ours
        self.bus.release_name(name)
        self.done = True
        GLib.timeout_add(100, self.gone)
