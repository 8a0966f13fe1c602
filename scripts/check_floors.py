#!/usr/bin/env python3
"""Checks that every room of the tree includes only the rooms below it.

The floors, from the ground up (arrows point down only):

  protocol   the codecs: protocol/korvel and protocol/power, each on its own,
             and what both share in protocol/ (ReplyScan.h; Ranges.h knows both)
  serial     the link: one port, no protocol. serial/port holds what the link
             tells of its ports (failures, port events, the ports present),
             which the device layer names in its own headers; it includes
             nothing of the link itself.
  device     the line (link + request queue) and the operations
  store      the venue's SQLite file: nothing of the device layer
  words      the words of what the floors below know
  serve      the venue server, in rooms of its own: serve/core (the venue,
             its racks, jobs, journal and roles) on the floors below alone;
             serve/mqtt (the MQTT bridge), serve/automation (the schedule,
             the notify targets) and serve/access (tokens, sessions, the
             request checks) each on the core, never on each other;
             serve/nut (the NUT server) on the core and serve/access;
             serve/http (the route table, the live stream, the page) on the
             core and those three; serve/ itself holds the program (seqctl
             serve, the venue file read whole), on every room
  widgets, korvel, power, seqctl
             the front ends. None of them sees the link (serial/): they talk
             to a unit through device::Line and nothing below it. The windows
             and widgets do not see the server; seqctl runs it.

Beside them, sim/ (the simulators) answers like a unit does: it may include
the codecs and nothing above them, never the link, the device layer or
anything higher (today it includes nothing outside sim/ at all).

tests/, bench/ and fuzz/, and each floor's own tests/ folder, may reach
anywhere and are not checked.

Each room is a folder; a file belongs to the deepest room whose folder holds
it. A room may always include its own headers. In the table, "X" allows the
room X alone, "X/*" allows X and every room inside it.

Every #include "H" of a checked file is mapped to the folder that holds H:
the including file's own folder first (as the compiler looks), else wherever
in the tree a header of that name lies; a name found nowhere (generated
headers, .moc) is left alone, and a name found in several rooms passes when
one of them is allowed. A folder with sources that no room holds fails too,
so that a new folder is given its place.

Usage: check_floors.py [--rooms TABLE_FILE] [ROOT]
Exit 0 when every include points down, 1 with one line per wrong include.
"""

import os
import re
import sys

# One line per room: folder : the rooms it may include.
ROOMS = """
protocol          : protocol/korvel protocol/power
protocol/korvel   : protocol
protocol/power    : protocol
serial            : serial/port
serial/port       :
device            : protocol/* serial/*
store             :
words             : protocol/* device
serve             : protocol/* device store words serve/*
serve/core        : protocol/* device store words
serve/access      : device serve/core
serve/automation  : device serve/core
serve/mqtt        : protocol/* device serve/core
serve/nut         : protocol/* device serve/core serve/access
serve/http        : protocol/* device store words serve/core serve/access serve/automation serve/mqtt
widgets           : protocol/* device words
korvel            : protocol/* device words widgets
power             : protocol/* device words widgets
seqctl            : protocol/* device store words serve/*
sim               : protocol/*
"""

# Folders whose files may include anything.
FREE_TOP = {"tests", "bench", "fuzz"}
FREE_ANYWHERE = {"tests"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def parse_rooms(text):
    rooms = {}
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if ":" not in line:
            raise SystemExit(f"rooms table, line {number}: expected 'folder : rooms', got {line!r}")
        folder, allowed = line.split(":", 1)
        rooms[folder.strip().strip("/")] = allowed.split()
    return rooms


def room_of(path, rooms):
    """The deepest room whose folder holds path (a path relative to the root)."""
    folder = os.path.dirname(path)
    while folder:
        if folder in rooms:
            return folder
        folder = os.path.dirname(folder)
    return None


def allows(rooms, room, target):
    if target == room:
        return True
    for entry in rooms[room]:
        if entry.endswith("/*"):
            base = entry[:-2]
            if target == base or target.startswith(base + "/"):
                return True
        elif entry == target:
            return True
    return False


def is_free(path):
    parts = path.split("/")
    return parts[0] in FREE_TOP or any(p in FREE_ANYWHERE for p in parts[:-1])


def walk_sources(root):
    for folder, dirs, files in os.walk(root):
        # Build trees and hidden folders are not sources.
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def check(root, rooms):
    sources = list(walk_sources(root))
    known = set(sources)
    headers = {}
    for path in sources:
        headers.setdefault(os.path.basename(path), []).append(path)

    problems = []
    homeless = set()
    for path in sources:
        if is_free(path) or "/" not in path:
            continue
        room = room_of(path, rooms)
        if room is None:
            homeless.add(os.path.dirname(path))
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
                if beside in known or os.path.exists(os.path.join(root, beside)):
                    candidates = [beside]
                else:
                    candidates = headers.get(os.path.basename(name), [])
                    if "/" in name:
                        candidates = [c for c in candidates if c.endswith("/" + name)]
                if not candidates:
                    continue  # generated or outside the tree
                targets = sorted({room_of(c, rooms) or os.path.dirname(c) for c in candidates})
                if any(t in rooms and allows(rooms, room, t) for t in targets):
                    continue
                shown = " or ".join(t + "/" for t in targets)
                problems.append(f'{path}:{number}: {room} -> {targets[0] if len(targets) == 1 else shown}: '
                                f'"{name}" is in {shown}, which {room} may not include')
    for folder in sorted(homeless):
        problems.append(f"{folder}/: no room in the table holds this folder; give it its place")
    return problems


def main(argv):
    args = argv[1:]
    table = ROOMS
    if len(args) >= 2 and args[0] == "--rooms":
        with open(args[1], encoding="utf-8") as f:
            table = f.read()
        args = args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__.split("Usage: ")[1].splitlines()[0], file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    rooms = parse_rooms(table)
    problems = check(os.path.abspath(root), rooms)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) point up or sideways", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
