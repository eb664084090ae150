#!/usr/bin/env python3
"""Writes the linker's dynamic list of the objects a shared library must share.

App binds the symbols it defines to its own definitions, except the ones in
this list. Those are the objects every module that sees their definition
emits a copy of and that must still be one object across App and the
programs linking it: the static locals of inline functions and their guards,
inline variables and the static data members of templates (nm's V and u).
Vtables, type information and their names (_ZTV, _ZTI, _ZTS, _ZTT, _ZTC) are
left out: they are constant, and type information is compared by its name, so
a copy of their own serves App as well. Hidden ones (Qt keeps its metatype
records per module) stay the module's own whatever the list says.

Usage: shared_objects_dynamic_list.py NM OUTPUT OBJECT_OR_ARCHIVE...
"""
import subprocess
import sys

SHARED_KINDS = {"V", "u"}
COPYABLE_PREFIXES = ("_ZTV", "_ZTI", "_ZTS", "_ZTT", "_ZTC")


def shared_objects(nm, inputs):
    listing = subprocess.run([nm, "--extern-only", "--defined-only", "--portability", *inputs],
                             check=True, capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        # "name kind [value size]"; archive members and files head their rows with "name:".
        if len(fields) >= 2 and fields[1] in SHARED_KINDS and not fields[0].startswith(COPYABLE_PREFIXES):
            names.add(fields[0])
    return sorted(names)


def main():
    nm, output, *inputs = sys.argv[1:]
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
