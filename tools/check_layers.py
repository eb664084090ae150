#!/usr/bin/env python3
"""Fails when a source file includes from a layer it may not reach (docs/ARCHITECTURE.md).

Usage: check_layers.py [root] [--write]. The root defaults to this repository; --write
rewrites tools/layer_exceptions.txt with what breaks a rule today.

Floors, lowest first: framework -> chart -> core -> exchanges/<x> and strategy -> ui -> app.
A file includes only from its own floor or lower ones, with these extra rules:
  - no exchange includes another exchange, and neither strategy nor ui includes one;
  - chart includes only chart and framework;
  - ui/kit never includes ui/windowing or ui/pages.
Inside core/ and chart/src/ the parts stand on floors of their own (CORE_PARTS and CHART_PARTS,
lowest first): a part includes only parts on lower floors and parts on its own floor. The parts
of one floor use each other (accounts, trading and shell do), so no order is claimed between them.
A core part missing from CORE_PARTS includes no other part until it is given its floor.

Every include form is read: "x" and <x>, either of them relative ("./x", "../x"), each
resolved as the compiler does, first against the including file's folder and then against the
root. An include that resolves to a file under one of the floors is checked however it is
spelt; an include through a macro cannot be read and fails.

Known exceptions stand in tools/layer_exceptions.txt ("file -> include" per line, both as paths
from the root); an exception that no longer occurs must be removed from that list, so it only
shrinks.

It also fails when a file under core/, ui/ or strategy/ names an exchange (binance, okx, bybit,
bitget, htx, huobi in any letter case, code or comment): what differs per exchange lives in
exchanges/<x>/ behind the core's interfaces, and only app/ names every exchange. The few files
that must keep a name are listed, one per line as "path  # why", in tools/core_exchange_names.txt
(core/) and tools/ui_strategy_exchange_names.txt (ui/, strategy/); a line without its reason
fails. Those lists only shrink too.
"""
import argparse
import os
import re
import sys

FLOOR = {"framework": 0, "chart": 1, "core": 2, "exchanges": 3, "strategy": 3, "ui": 4, "app": 5}
CORE_PARTS = [
    ["core/i18n", "core/format"],
    ["core/storage", "core/net"],
    ["core/exchange_kit"],
    ["core/orders/contract"],
    ["core/market"],
    ["core/orders/service", "core/orders/modify"],
    ["core/accounts", "core/trading", "core/shell"],
]
# The chart's base parts (its model, styles, texts, helpers, scene and indicators) lean on each other.
CHART_PARTS = [
    ["chart/src/core", "chart/src/kline_style", "chart/src/localization", "chart/src/utils", "chart/src/visuals",
     "chart/src/indicators"],
    ["chart/src/renderer"],
    ["chart/src/drawing"],
    ["chart/src/interaction", "chart/src/indicator_settings"],
    ["chart/src/widget"],
]
SOURCE = (".h", ".hh", ".hpp", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:"([^"\n]+)"|<([^>\n]+)>|(\S.*))', re.M)
EXCHANGE_NAME = re.compile(r"binance|okx|bybit|bitget|htx|huobi", re.I)
EXCEPTIONS = "tools/layer_exceptions.txt"
NAME_LISTS = {"tools/core_exchange_names.txt": ("core",), "tools/ui_strategy_exchange_names.txt": ("ui", "strategy")}


def top(path):
    return path.split("/", 1)[0]


def part_floor(path, parts):
    """The part a path belongs to and its floor, or (None, None) when the path is under none of them."""
    for floor, names in enumerate(parts):
        for name in names:
            if path.startswith(name + "/"):
                return name, floor
    return None, None


def allowed_between_parts(source, target, parts):
    (s_part, s_floor), (t_part, t_floor) = part_floor(source, parts), part_floor(target, parts)
    if s_part is not None and s_part == t_part:
        return True
    if s_floor is None or t_floor is None:
        return False
    return t_floor <= s_floor


def allowed(source, target):
    s, t = top(source), top(target)
    if s not in FLOOR or t not in FLOOR:
        return True
    if s == "app":
        return True
    if s == "chart":
        return t == "framework" or (t == "chart" and allowed_between_parts(source, target, CHART_PARTS))
    if t == "exchanges":
        if s == "exchanges":
            return source.split("/")[1] == target.split("/")[1]
        return False
    if s == "ui" and source.startswith("ui/kit/") and target.startswith(("ui/windowing/", "ui/pages/")):
        return False
    if s == "core" and t == "core":
        return allowed_between_parts(source, target, CORE_PARTS)
    if s != t and FLOOR[s] == FLOOR[t]:
        return False  # strategy and the exchanges stand side by side
    return FLOOR[t] <= FLOOR[s]


def source_files(root, folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(SOURCE):
                    yield os.path.relpath(os.path.join(base, name), root).replace(os.sep, "/")


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def resolve(root, source, spelt):
    """The repository path an include names, as the compiler finds it, or None outside the repository."""
    for base in (os.path.dirname(source), ""):
        path = os.path.normpath(os.path.join(base, spelt)).replace(os.sep, "/")
        if not path.startswith("../") and path != ".." and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def violations(root):
    found = set()
    for path in source_files(root, FLOOR):
        for quoted, angled, other in INCLUDE.findall(read(root, path)):
            if other:
                found.add(f"{path} -> {other.strip()} (an include through a macro)")
                continue
            target = resolve(root, path, quoted or angled)
            if target is not None and not allowed(path, target):
                found.add(f"{path} -> {target}")
    return found


def files_naming_exchanges(root, folders):
    return {path for path in source_files(root, folders) if EXCHANGE_NAME.search(read(root, path))}


def read_list(path):
    """The entries of a shrink-only list, each with its reason ("path  # why"; the reason may be empty)."""
    if not os.path.exists(path):
        return {}
    entries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            entry, _, why = line.partition("#")
            if entry.strip():
                entries[entry.strip()] = why.strip()
    return entries


def report(found, known, listing, problem):
    new, gone = sorted(found - set(known)), sorted(set(known) - found)
    for line in new:
        print(f"layer check: {line} {problem} (docs/ARCHITECTURE.md)")
    for line in gone:
        print(f"layer check: '{line}' no longer occurs; remove it from {listing}")
    return not new and not gone


def main(argv):
    parser = argparse.ArgumentParser(description="Checks the include rules and exchange names of docs/ARCHITECTURE.md.")
    parser.add_argument("root", nargs="?", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--write", action="store_true", help=f"rewrite {EXCEPTIONS} with today's exceptions")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)

    found = violations(root)
    if args.write:
        with open(os.path.join(root, EXCEPTIONS), "w", encoding="utf-8") as f:
            f.write("# Includes that still break a rule of tools/check_layers.py (a layer, or the order of the core's\n"
                    "# or the chart's parts); remove a line when its include goes.\n")
            f.writelines(line + "\n" for line in sorted(found))
        return 0
    known = read_list(os.path.join(root, EXCEPTIONS))
    ok = report(found, known, EXCEPTIONS, "reaches a layer it may not")
    listed = 0
    for listing, folders in NAME_LISTS.items():
        allowed_names = read_list(os.path.join(root, listing))
        listed += len(allowed_names)
        named = files_naming_exchanges(root, folders)
        ok = report(named, allowed_names, listing, f"names an exchange in {'/, '.join(folders)}/") and ok
        for path, why in sorted(allowed_names.items()):
            if not why:
                print(f"layer check: '{path}' in {listing} gives no reason (\"path  # why\")")
                ok = False
    if not ok:
        return 1
    print(f"layer check: no new upward include ({len(known)} known), "
          f"no new exchange name in core/, ui/ or strategy/ ({listed} files listed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
