#!/usr/bin/python3
"""Checks a saved .docx the way a reader would meet it: it opens in python-docx, every internal
relationship resolves to a part, every relationship id used in a part is one of that part's, every
part has a content type, and no two drawings share an id. Prints the document's paragraphs (table
cells included, in order) after a first line "OK"; exits 1 with the problems otherwise."""
import posixpath
import re
import sys
import zipfile

import docx

REL_ATTR = re.compile(r'\br:(?:id|embed|link|pict|dm|lo|qs|cs)="([^"]*)"')


def rels_of(z, names, part):
    folder, file = posixpath.split(part)
    rels_name = posixpath.join(folder, "_rels", file + ".rels")
    out = {}
    if rels_name in names:
        for m in re.finditer(r"<Relationship\b([^>]*)>", z.read(rels_name).decode("utf-8")):
            attrs = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
            out[attrs["Id"]] = attrs
    return out


def main(path):
    problems = []
    document = docx.Document(path)
    z = zipfile.ZipFile(path)
    names = set(n for n in z.namelist() if not n.endswith("/"))
    types = z.read("[Content_Types].xml").decode("utf-8")
    defaults = {e.lower() for e in re.findall(r'<Default Extension="([^"]*)"', types)}
    overrides = set(re.findall(r'<Override PartName="/([^"]*)"', types))
    drawing_ids = []
    for name in sorted(names):
        if name == "[Content_Types].xml":
            continue
        ext = name.rsplit(".", 1)[-1].lower()
        if name not in overrides and ext not in defaults:
            problems.append("no content type for " + name)
        if name.endswith(".rels"):
            continue
        rels = rels_of(z, names, name)
        for rel in rels.values():
            if rel.get("TargetMode") == "External":
                continue
            target = rel["Target"]
            full = target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(posixpath.dirname(name), target))
            if full not in names:
                problems.append("%s: relationship %s points at missing %s" % (name, rel["Id"], full))
        if name.endswith(".xml"):
            text = z.read(name).decode("utf-8")
            for rid in REL_ATTR.findall(text):
                if rid not in rels:
                    problems.append("%s uses unknown relationship %s" % (name, rid))
            drawing_ids += re.findall(r'<wp:docPr\b[^>]*?\bid="(\d+)"', text)
    seen = set()
    for i in drawing_ids:
        if i in seen:
            problems.append("drawing id %s is used twice" % i)
        seen.add(i)
    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    body = document.element.body
    for p in body.iter("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}p"):
        print("".join(t.text or "" for t in p.iter("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}t")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
