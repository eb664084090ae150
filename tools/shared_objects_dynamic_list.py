#!/usr/bin/env python3
"""Writes the linker's dynamic list of the objects a shared library must share.

App binds the symbols it defines to its own definitions, except the ones in
this list. Those are the objects every module that sees their definition
emits a copy of and that must still be one object across App and the
programs linking it: the static locals of inline functions and their guards,
inline variables and the static data members of templates, thread-local ones
included (nm's defined weak and unique symbols, V, W and u, of type OBJECT or
TLS: a weak thread-local object is a W).
Vtables, type information and their names (_ZTV, _ZTI, _ZTS, _ZTT, _ZTC) are
left out: they are constant, and type information is compared by its name, so
a copy of their own serves App as well. Hidden ones (Qt keeps its metatype
records per module) stay the module's own whatever the list says.

Usage: shared_objects_dynamic_list.py NM OUTPUT OBJECT_OR_ARCHIVE...
"""
import subprocess
import sys

SHARED_CLASSES = {"V", "W", "u"}
SHARED_TYPES = {"OBJECT", "TLS"}
COPYABLE_PREFIXES = ("_ZTV", "_ZTI", "_ZTS", "_ZTT", "_ZTC")


def shared_objects(nm, inputs):
    listing = subprocess.run([nm, "--extern-only", "--defined-only", "--format=sysv", *inputs],
                             check=True, capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        # "name|value|class|type|size|line|section"; files and archive members head their rows.
        fields = [field.strip() for field in line.split("|")]
        if len(fields) < 4:
            continue
        name, _, kind, symbol_type = fields[:4]
        if kind in SHARED_CLASSES and symbol_type in SHARED_TYPES and not name.startswith(COPYABLE_PREFIXES):
            names.add(name)
    return sorted(names)


def main():
    nm, output, *inputs = sys.argv[1:]
    # A target's objects include its precompiled header where it has one: no object file, nothing to list.
    inputs = [path for path in inputs if path.endswith((".o", ".a"))]
    text = "{\n" + "".join(f"  {name};\n" for name in shared_objects(nm, inputs)) + "};\n"
    try:
        with open(output, encoding="utf-8") as current:
            if current.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as list_file:
        list_file.write(text)


if __name__ == "__main__":
    main()
