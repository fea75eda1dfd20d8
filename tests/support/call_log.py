# SPDX-License-Identifier: MIT
# The log of a scripted D-Bus service that restarts on cue (the fakes of iwd
# and ConnMan): one JSON line per entry, read by the test as it goes; an
# entry for a call counts it, and the n-th call of the scenario's
# restart_after [call, n] hands the name over to the successor.
import json
import sys


class CallLog:
    def __init__(self, scenario, name, restart):
        self.file = open(sys.argv[2], "a")
        self.scenario = scenario
        self.name = name
        self.restart = restart
        self.calls = {}

    def __call__(self, **entry):
        self.restart.gone()
        self.file.write(json.dumps(entry) + "\n")
        self.file.flush()
        if "call" in entry:
            call = entry["call"]
            self.calls[call] = self.calls.get(call, 0) + 1
            if [call, self.calls[call]] == self.scenario.get("restart_after"):
                self.restart.hand_over(self.name, self.scenario["successor"],
                                       (sys.argv[2] + ".successor",))
