#!/usr/bin/python3
"""Fills examples/care_summary.docx for demo patient 1 and checks the written tables' structure.

    check_care_summary.py QUILLMARKS3 TEMPLATE
"""
import os
import re
import subprocess
import sys
import tempfile

from docx import Document
from docx.oxml.ns import qn


def cells_text(row):
    return [c.text for c in row.cells]


def grid_spans(tr):
    return [int(tc.tcPr.find(qn("w:gridSpan")).get(qn("w:val"))) if tc.tcPr is not None and
            tc.tcPr.find(qn("w:gridSpan")) is not None else 1 for tc in tr.findall(qn("w:tc"))]


def border(tc, side):
    pr = tc.tcPr
    if pr is None or pr.find(qn("w:tcBorders")) is None:
        return None
    b = pr.find(qn("w:tcBorders")).find(qn("w:" + side))
    return None if b is None else b.get(qn("w:val"))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, template = argv[1], argv[2]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        demo = os.path.join(work, "demo")
        subprocess.run([program, "demo", demo], check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, QUILLMARKS_REGISTRY=os.path.join(demo, "registry.reg"))
        out = os.path.join(work, "filled.docx")
        run = subprocess.run([program, "run", template, "--patient", "1", "-o", out],
                             env=env, capture_output=True, text=True)
        check(run.returncode == 0, "the run ended %d: %s" % (run.returncode, run.stderr))
        doc = Document(out)
        text = "\n".join(p.text for p in doc.paragraphs)
        check("Hard of hearing - please speak clearly" in text or "Diabetes" in text, "reminders written: " + text)
        check(re.search(r"Next appointment\n \d\d/\d\d/\d{4} \d\d:\d\d \w", text) is not None,
              "the latest appointment with its date and time: " + text)
        check(re.search(r"Next of kin:  Whitfield \w+", text) is not None, "next of kin: " + text)
        tables = doc.tables
        check(len(tables) == 4, "four tables, not %d" % len(tables))
        if len(tables) == 4:
            carers, consults, ue, lft = tables
            # Carers: title, headings, one row per contact, those that are not persons included.
            relationships = [row.cells[2].text for row in carers.rows[2:]]
            check("Daughter" in relationships and "District nursing team" in relationships,
                  "carers: %s" % relationships)
            check(carers.rows[0].cells[0].text == "Patient's Linked Contacts", "carers title")
            # Consultations: two columns under a merged title; three consultations.
            check(grid_spans(consults.rows[0]._tr) == [2], "consultation title merged")
            check(cells_text(consults.rows[1]) == ["Date", "Consultation Details"], "consultation headings")
            check(len(consults.rows) == 5, "consultation rows %d" % len(consults.rows))
            for row in consults.rows[2:]:
                check(len(row.cells) == 2, "two cells a consultation")
            for table, title, tests in ((ue, "Urea & Electrolytes", 6), (lft, "Liver Function Tests", 10)):
                first = table.rows[0]._tr
                spans = grid_spans(first)
                check(spans[0] == 2, "%s: the heading spans name and range" % title)
                check(table.rows[0].cells[0].text == title, "%s: title" % title)
                check(first.trPr is not None and first.trPr.find(qn("w:tblHeader")) is not None,
                      "%s: heading row repeats" % title)
                check(len(table.rows) == tests + 1, "%s: one row per test, %d" % (title, len(table.rows)))
                body = table.rows[1]._tr.findall(qn("w:tc"))
                check(border(body[1], "right") == "double", "%s: double line after the ranges" % title)
                check(any(c.text.strip() for c in table.rows[1].cells[2:]), "%s: results in row 2" % title)
            check(len(grid_spans(lft.rows[0]._tr)) == 4, "three LFT result columns under the heading")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
