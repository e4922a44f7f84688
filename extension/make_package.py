#!/usr/bin/env python3
"""Packs files into a zip package as LibreOffice reads them: the extension (.oxt) and the example
template (.odt, whose "mimetype" entry must come first and uncompressed).

usage: make_package.py OUT [--stage DIR] [--mimetype TYPE] NAME=SOURCE...
  NAME=SOURCE   the file SOURCE stored as NAME; SOURCE a folder stores its files under NAME/
  --stage DIR   also lays the files out unpacked in DIR (an installed, unpacked extension)
  --mimetype    an ODF package's media type, stored first
Entries carry a fixed time, so the same sources give the same bytes."""

import os
import shutil
import sys
import zipfile

FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def entries(pairs):
    for pair in pairs:
        name, _, source = pair.partition("=")
        if os.path.isdir(source):
            for folder, dirs, files in os.walk(source):
                dirs[:] = sorted(d for d in dirs if d != "__pycache__")
                for f in sorted(files):
                    if f.endswith(".pyc"):
                        continue
                    path = os.path.join(folder, f)
                    yield os.path.normpath(os.path.join(name, os.path.relpath(path, source))), path
        else:
            yield name, source


def main(argv):
    out, stage, mimetype, pairs = argv[0], None, None, []
    args = iter(argv[1:])
    for a in args:
        if a == "--stage":
            stage = next(args)
        elif a == "--mimetype":
            mimetype = next(args)
        else:
            pairs.append(a)
    files = sorted(entries(pairs))
    tmp = out + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        if mimetype:
            z.writestr(zipfile.ZipInfo("mimetype", FIXED_TIME), mimetype, zipfile.ZIP_STORED)
        for name, path in files:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read(), zipfile.ZIP_DEFLATED)
    os.replace(tmp, out)
    if stage:
        shutil.rmtree(stage, ignore_errors=True)
        for name, path in files:
            target = os.path.join(stage, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)


if __name__ == "__main__":
    main(sys.argv[1:])
