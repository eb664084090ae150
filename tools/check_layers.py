#!/usr/bin/env python3
"""Fails when a source file includes from a layer it may not reach (docs/ARCHITECTURE.md).

Floors, lowest first: framework -> chart -> core -> exchanges/<x> and strategy -> ui -> app.
A file includes only from its own floor or lower ones, with these extra rules:
  - no exchange includes another exchange, and neither strategy nor ui names an exchange;
  - chart includes only chart and framework;
  - ui/kit never includes ui/windowing or ui/pages.
Known exceptions stand in tools/layer_exceptions.txt ("file -> include" per line); an
exception that no longer occurs must be removed from that list, so it only shrinks.

It also fails when a file under core/ names an exchange (code or comment): what differs per
exchange lives in exchanges/<x>/ behind the core's interfaces. The few files that must keep
a name are listed in tools/core_exchange_names.txt, one per line with "# why" after the
path. That list only shrinks too.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXCEPTIONS = os.path.join(ROOT, "tools", "layer_exceptions.txt")
FLOOR = {"framework": 0, "chart": 1, "core": 2, "exchanges": 3, "strategy": 3, "ui": 4, "app": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CORE_NAMES = os.path.join(ROOT, "tools", "core_exchange_names.txt")
EXCHANGE_NAME = re.compile(r"binance|okx|bybit|bitget|htx|huobi", re.I)


def top(path):
    return path.split("/", 1)[0]


def allowed(source, target):
    s, t = top(source), top(target)
    if s not in FLOOR or t not in FLOOR:
        return True
    if s == "app":
        return True
    if s == "chart":
        return t in ("chart", "framework")
    if t == "exchanges":
        if s == "exchanges":
            return source.split("/")[1] == target.split("/")[1]
        return False
    if s == "ui" and source.startswith("ui/kit/") and target.startswith(("ui/windowing/", "ui/pages/")):
        return False
    if s != t and FLOOR[s] == FLOOR[t]:
        return False  # strategy and the exchanges stand side by side
    return FLOOR[t] <= FLOOR[s]


def violations():
    found = set()
    for folder in FLOOR:
        for base, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(base, name), ROOT)
                with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                    for include in INCLUDE.findall(f.read()):
                        if os.path.exists(os.path.join(ROOT, include)) and not allowed(path, include):
                            found.add(f"{path} -> {include}")
    return found


def core_files_naming_exchanges():
    found = set()
    for base, _, files in os.walk(os.path.join(ROOT, "core")):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(base, name), ROOT)
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                if EXCHANGE_NAME.search(f.read()):
                    found.add(path)
    return found


def read_list(path):
    """The entries of a shrink-only list: lines without comments, "# why" cut off."""
    if not os.path.exists(path):
        return set()
    with open(path) as f:
        entries = (line.split("#", 1)[0].strip() for line in f)
        return {entry for entry in entries if entry}


def report(found, known, listing, problem):
    new, gone = sorted(found - known), sorted(known - found)
    for line in new:
        print(f"layer check: {line} {problem} (docs/ARCHITECTURE.md)")
    for line in gone:
        print(f"layer check: '{line}' no longer occurs; remove it from {listing}")
    return not new and not gone


def main():
    found = violations()
    if "--write" in sys.argv:
        with open(EXCEPTIONS, "w") as f:
            f.write("# Includes that still reach across the layers; remove a line when its include goes.\n")
            f.writelines(line + "\n" for line in sorted(found))
        return 0
    known = read_list(EXCEPTIONS)
    named, allowed_names = core_files_naming_exchanges(), read_list(CORE_NAMES)
    ok = report(found, known, "tools/layer_exceptions.txt", "reaches a layer it may not")
    ok = report(named, allowed_names, "tools/core_exchange_names.txt", "names an exchange in core/") and ok
    if not ok:
        return 1
    print(f"layer check: no new upward include ({len(known)} known), "
          f"no new exchange name in core/ ({len(allowed_names)} files listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
