#!/usr/bin/env python3
"""Checks that the manual page has an entry for every option of the command line.

The options are read from the driver's option table (driver/driver.cc: its
rows {"-name", ...} and the rows X(id, "-check-...", ...) of the lists of
checks), the usage text's unlisted options included. Each must stand in the tag
line of an entry of man/tolvar.1 (the line after a .TP), written as roff writes
dashes, "\\-".

Usage: man_test.py --source DIR
"""

import argparse
import os
import re
import sys


def options(driver):
    names = re.findall(r'^\s*\{"(-[^"]*)",', driver, re.M)
    names += re.findall(r'X\(\w+, "(-check-[^"]*)"', driver)
    return sorted(set(names))


def entry_tags(man):
    lines = man.splitlines()
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.strip() == ".TP"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    opts = ap.parse_args()
    with open(os.path.join(opts.source, "driver", "driver.cc")) as f:
        names = options(f.read())
    with open(os.path.join(opts.source, "man", "tolvar.1")) as f:
        tags = entry_tags(f.read())
    if len(names) < 40:
        print(f"found only {len(names)} options in driver/driver.cc: has the table changed form?")
        return 1
    missing = []
    for name in names:
        written = re.escape(name.replace("-", "\\-")) + r"(?![A-Za-z0-9]|\\-)"
        if not any(re.search(written, tag) for tag in tags):
            missing.append(name)
    for name in missing:
        print(f"man/tolvar.1 has no entry for {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
