#!/usr/bin/env python3
"""The floors check on made-up trees: it passes a tree whose includes point
down and fails, naming file, line and arrow, one that includes upwards or
sideways. Each case writes its tree into a fresh temporary folder and runs
the check as CTest runs it on the real tree.

Usage: check_floors_test.py PATH_TO_check_floors.py
"""

import os
import subprocess
import sys
import tempfile

# A tree whose every include is allowed: the cases below add one file each.
GROUND = {
    "protocol/ReplyScan.h": "",
    "protocol/Ranges.h": '#include "BusCodec.h"\n#include "SeqCodec.h"\n',
    "protocol/korvel/BusCodec.h": '#include "ReplyScan.h"\n',
    "protocol/power/SeqCodec.h": '#include "ReplyScan.h"\n',
    "serial/port/PortError.h": "",
    "serial/SerialLink.h": '#include "PortError.h"\n',
    "device/Line.h": '#include "PortError.h"\n#include "Ranges.h"\n',
    "device/Line.cpp": '#include "Line.h"\n#include "SerialLink.h"\n',
    "store/EventLog.h": "",
    "words/Words.h": '#include "Line.h"\n',
    "serve/Venue.h": '#include "Line.h"\n#include "EventLog.h"\n',
    "serve/mqtt/MqttClient.h": "",
    "serve/core/VenueCore.h": '#include "Line.h"\n#include "EventLog.h"\n',
    "serve/automation/Schedule.h": '#include "VenueCore.h"\n',
    "serve/access/Tokens.h": '#include "VenueCore.h"\n',
    "serve/http/Server.h": '#include "VenueCore.h"\n#include "Tokens.h"\n#include "Schedule.h"\n#include "MqttClient.h"\n',
    "serve/ServeCommand.cpp": '#include "Server.h"\n',
    "widgets/PortMenu.h": '#include "Line.h"\n#include "Words.h"\n',
    "korvel/Unit1.h": '#include "PortMenu.h"\n',
    "korvel/Unit1.cpp": '#include "Unit1.h"\n',
    "power/Unit1.h": '#include "SeqCodec.h"\n',
    "power/Unit1.cpp": '#include "Unit1.h"\n#include "power/ui_Unit1.h"\n',
    "seqctl/Run.cpp": '#include "Venue.h"\n#include "MqttClient.h"\n',
    "sim/SeqModel.h": '#include "SeqCodec.h"\n',
    # tests, bench and fuzz may reach anywhere
    "device/tests/tst_Line.cpp": '#include "SerialLink.h"\n#include "Venue.h"\n',
    "bench/inproc.cpp": '#include "Unit1.h"\n#include "SerialLink.h"\n',
}

# A table with a finer room inside serve/: the MQTT client sees no venue.
FINER_SERVE = """
protocol : protocol/korvel protocol/power
protocol/korvel : protocol
protocol/power : protocol
serial : serial/port
serial/port :
device : protocol/* serial/*
store :
words : protocol/* device
serve : protocol/* device store words serve/mqtt
serve/mqtt :
widgets : protocol/* device words
korvel : protocol/* device words widgets
power : protocol/* device words widgets
seqctl : protocol/* device store words serve/*
sim : protocol/*
"""

# The server in rooms: the core on the floors below, access, automation and
# the MQTT bridge on the core, HTTP on all four, the program on everything.
SERVE_ROOMS = """
protocol : protocol/korvel protocol/power
protocol/korvel : protocol
protocol/power : protocol
serial : serial/port
serial/port :
device : protocol/* serial/*
store :
words : protocol/* device
serve : protocol/* device store words serve/*
serve/core : protocol/* device store words
serve/access : protocol/* device store words serve/core
serve/automation : protocol/* device store words serve/core
serve/mqtt : protocol/* device store words serve/core
serve/http : protocol/* device store words serve/core serve/access serve/automation serve/mqtt
widgets : protocol/* device words
korvel : protocol/* device words widgets
power : protocol/* device words widgets
seqctl : protocol/* device store words serve/*
sim : protocol/*
"""

# name, one added file (path, text) or None, a rooms table or None,
# expected exit, expected words in the output
CASES = [
    ("every include points down", None, None, 0, []),
    ("the link includes the line",
     ("serial/SerialLink.cpp", '#include "SerialLink.h"\n\n#include "Line.h"\n'), None, 1,
     ['serial/SerialLink.cpp:3: serial -> device: "Line.h" is in device/']),
    ("a window reaches past the line to the link",
     ("widgets/PortMenu.cpp", '#include "PortMenu.h"\n#include "SerialLink.h"\n'), None, 1,
     ["widgets/PortMenu.cpp:2: widgets -> serial:"]),
    ("the link's port facts include the link",
     ("serial/port/PortError.cpp", '#include "SerialLink.h"\n'), None, 1,
     ["serial/port/PortError.cpp:1: serial/port -> serial:"]),
    ("one codec includes the other",
     ("protocol/korvel/BusCodec.cpp", '#include "SeqCodec.h"\n'), None, 1,
     ["protocol/korvel/BusCodec.cpp:1: protocol/korvel -> protocol/power:"]),
    ("a simulator includes the device layer",
     ("sim/SimHost.cpp", '#include "Line.h"\n'), None, 1,
     ["sim/SimHost.cpp:1: sim -> device:"]),
    ("the store includes the server",
     ("store/Writer.cpp", '#include "EventLog.h"\n#include "Venue.h"\n'), None, 1,
     ["store/Writer.cpp:2: store -> serve:"]),
    ("a folder without a room", ("extra/Thing.cpp", '#include "Line.h"\n'), None, 1,
     ["extra/: no room in the table holds this folder"]),
    ("a finer room inside serve keeps the venue out",
     ("serve/mqtt/MqttClient.cpp", '#include "MqttClient.h"\n#include "Venue.h"\n'), FINER_SERVE, 1,
     ['serve/mqtt/MqttClient.cpp:2: serve/mqtt -> serve: "Venue.h"']),
    ("a finer room inside serve may be included from serve", None, FINER_SERVE, 0, []),
    ("the server's rooms, every arrow down", None, SERVE_ROOMS, 0, []),
    ("the venue core includes the HTTP server",
     ("serve/core/VenueCore.cpp", '#include "VenueCore.h"\n#include "Server.h"\n'), SERVE_ROOMS, 1,
     ['serve/core/VenueCore.cpp:2: serve/core -> serve/http: "Server.h"']),
    ("the venue core includes the MQTT bridge",
     ("serve/core/Venue.h", '#include "MqttClient.h"\n'), SERVE_ROOMS, 1,
     ['serve/core/Venue.h:1: serve/core -> serve/mqtt: "MqttClient.h"']),
    ("the MQTT bridge includes the schedule beside it",
     ("serve/mqtt/MqttBridge.cpp", '#include "MqttClient.h"\n#include "Schedule.h"\n'), SERVE_ROOMS, 1,
     ['serve/mqtt/MqttBridge.cpp:2: serve/mqtt -> serve/automation: "Schedule.h"']),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def run_case(script, case):
    name, added, table, want_rc, want_words = case
    with tempfile.TemporaryDirectory() as root:
        for path, text in GROUND.items():
            write(root, path, text)
        if added:
            write(root, *added)
        cmd = [sys.executable, script]
        if table:
            write(root, "rooms.txt", table)
            cmd += ["--rooms", os.path.join(root, "rooms.txt")]
        cmd.append(root)
        done = subprocess.run(cmd, capture_output=True, text=True)
    out = done.stdout + done.stderr
    failures = []
    if done.returncode != want_rc:
        failures.append(f"exit {done.returncode}, expected {want_rc}")
    failures += [f"missing {w!r}" for w in want_words if w not in out]
    if want_rc == 1 and len(done.stdout.splitlines()) != 1:
        failures.append("expected exactly one problem line")
    return [f"{name}: {f}\n{out}" for f in failures]


def main():
    if len(sys.argv) != 2:
        print(__doc__.split("Usage: ")[1].strip(), file=sys.stderr)
        return 2
    failures = []
    for case in CASES:
        failures += run_case(sys.argv[1], case)
    for f in failures:
        print("FAIL", f)
    print(f"{len(CASES)} cases, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
