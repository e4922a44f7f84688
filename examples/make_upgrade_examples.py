#!/usr/bin/python3
"""Writes the template updater's examples (committed in examples/upgrade/):

    /usr/bin/python3 examples/make_upgrade_examples.py [OUTDIR]   (default: examples/upgrade)

- "Master Quillmarks.docm": the master template. Its header carries the practice's Quillmarks
  (red), its settings a mail-merge set-up, and it holds a macro project part. The updater keeps
  all of that and replaces its body with each letter's.
- "Practice letter.docx": a plain practice letter with merge fields, a form field and bookmarks.
- "Sick note (old).docx": a second plain letter, whose bracketed "(old)" the suffix replaces.

Convert them with
    quillmarks3 upgrade --master "Master Quillmarks.docm" --save-to OUT --suffix Quillmarks3x3 \\
        --docm --remove-fields "Practice letter.docx" "Sick note (old).docx"
"""
import os
import sys
import zipfile

from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
from docx.shared import Pt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_examples import R, K, line, new_letter  # noqa: E402

VBA_REL = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"
MACRO_MAIN = "application/vnd.ms-word.document.macroEnabled.main+xml"
DOCX_MAIN = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"


def merge_field(paragraph, name):
    paragraph._p.append(parse_xml(
        f'<w:fldSimple {nsdecls("w")} w:instr=" MERGEFIELD {name} "><w:r><w:t>\u00ab{name}\u00bb</w:t></w:r></w:fldSimple>'))


def text(paragraph, value):
    paragraph.add_run(value)


def bookmark(paragraph, ident, name, value):
    paragraph._p.append(parse_xml(f'<w:bookmarkStart {nsdecls("w")} w:id="{ident}" w:name="{name}"/>'))
    paragraph.add_run(value)
    paragraph._p.append(parse_xml(f'<w:bookmarkEnd {nsdecls("w")} w:id="{ident}"/>'))


def form_text(paragraph, ident, name, value):
    """A legacy text form field inside the bookmark of its name, as word processors write one."""
    w = nsdecls("w")
    for xml in (f'<w:bookmarkStart {w} w:id="{ident}" w:name="{name}"/>',
                f'<w:r {w}><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="{name}"/><w:enabled/>'
                f'<w:calcOnExit w:val="0"/><w:textInput/></w:ffData></w:fldChar></w:r>',
                f'<w:r {w}><w:instrText xml:space="preserve"> FORMTEXT </w:instrText></w:r>',
                f'<w:r {w}><w:fldChar w:fldCharType="separate"/></w:r>',
                f'<w:r {w}><w:t>{value}</w:t></w:r>',
                f'<w:r {w}><w:fldChar w:fldCharType="end"/></w:r>',
                f'<w:bookmarkEnd {w} w:id="{ident}"/>'):
        paragraph._p.append(parse_xml(xml))


def make_practice_letter(path):
    doc = new_letter("Practice letter")
    p = doc.add_paragraph()
    for part in ("Title", "Forename", "Surname"):
        merge_field(p, part)
        text(p, " ")
    p = doc.add_paragraph()
    merge_field(p, "Address")
    doc.add_paragraph()
    line(doc, [("Re: your annual review", K)], bold=True)
    p = doc.add_paragraph()
    text(p, "Dear ")
    merge_field(p, "Title")
    text(p, " ")
    merge_field(p, "Surname")
    text(p, ",")
    p = doc.add_paragraph()
    text(p, "Your review appointment is with ")
    form_text(p, 1, "Clinician", "Dr Hale")
    text(p, " at the surgery. Please bring a list of your medicines and a sample for the ")
    bookmark(p, 2, "Test", "urine test")
    text(p, ".")
    line(doc, [("If the time does not suit you, please ring reception on 0113 496 0500.", K)])
    doc.add_paragraph()
    line(doc, [("Yours sincerely,", K)])
    doc.add_paragraph()
    p = doc.add_paragraph()
    bookmark(p, 3, "Signature", "Practice Manager")
    doc.save(path)


def make_sick_note(path):
    doc = new_letter("Fitness for work")
    line(doc, [("Fitness for work", K)], bold=True)
    p = doc.add_paragraph()
    text(p, "I examined ")
    merge_field(p, "Forename")
    text(p, " ")
    merge_field(p, "Surname")
    text(p, " today and advise that they may be fit for work with amended duties for four weeks.")
    table = doc.add_table(rows=2, cols=2)
    table.style = "Table Grid"
    for (r, c), value in {(0, 0): "Condition", (0, 1): "Back pain", (1, 0): "Review", (1, 1): "In four weeks"}.items():
        table.cell(r, c).text = value
    doc.add_paragraph()
    line(doc, [("Dr A. Hale", K)])
    doc.save(path)


def make_master(path):
    doc = new_letter("Master Quillmarks template")
    section = doc.sections[0]
    header = section.header.paragraphs[0]
    from make_examples import add_runs  # the red Quillmarks of the practice's heading
    add_runs(header, [("Practice.name", R)])
    header.runs[0].bold = True
    add_runs(section.header.add_paragraph(), [("Practice.address", R)])
    # The address fills in as one paragraph per line; each keeps these settings.
    for p in section.header.paragraphs:
        p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
        p.paragraph_format.space_after = Pt(0)
    footer = section.footer.paragraphs[0]
    add_runs(footer, [("Patient.forename", R), (" ", K), ("Patient.surname", R), (" \u2013 NHS number ", K),
                      ("Patient.nhs", R)])
    line(doc, [("The master template's own body is replaced by each letter's.", K)])
    doc.save(path)
    # The macro project: a word processor keeps it in word/vbaProject.bin beside the main part.
    # This one is a small stand-in part (the updater copies it, it never runs it).
    with zipfile.ZipFile(path) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    types = entries["[Content_Types].xml"].decode()
    types = types.replace(DOCX_MAIN, MACRO_MAIN)
    types = types.replace("<Default Extension=\"xml\"",
                          "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
                          "<Default Extension=\"xml\"", 1)
    entries["[Content_Types].xml"] = types.encode()
    rels = entries["word/_rels/document.xml.rels"].decode()
    rels = rels.replace("</Relationships>",
                        f'<Relationship Id="rIdVba1" Type="{VBA_REL}" Target="vbaProject.bin"/></Relationships>')
    entries["word/_rels/document.xml.rels"] = rels.encode()
    entries["word/vbaProject.bin"] = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" +
                                      b"Quillmarks master: AutoOpen calls Quillmarks3.QuillmarksRun".ljust(504, b"\0"))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ("-h", "--help")):
        print("usage: make_upgrade_examples.py [OUTDIR]", file=sys.stderr)
        return 0 if len(argv) == 2 else 1
    out = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "upgrade")
    os.makedirs(out, exist_ok=True)
    make_master(os.path.join(out, "Master Quillmarks.docm"))
    make_practice_letter(os.path.join(out, "Practice letter.docx"))
    make_sick_note(os.path.join(out, "Sick note (old).docx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
