#!/usr/bin/python3
"""Writes the example templates a new user can fill at once (committed beside this script).

    /usr/bin/python3 examples/make_examples.py [OUTDIR]      (default: the examples folder)

Quillmarks are the red (FF0000) texts; everything else is the ordinary letter. Every example of
this folder (make_diabetes_review.py and make_upgrade_examples.py too) is made with new_letter and
the helpers below, so all of them share one page, one language and one type face.
"""
import os
import re
import sys

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_BREAK
from docx.oxml import OxmlElement, parse_xml
from docx.oxml.ns import nsdecls, qn
from docx.shared import Cm, Pt, RGBColor, Twips

RED = RGBColor(0xFF, 0x00, 0x00)
R, K = True, False


# A UK practice's letter paper: A4 with 2 cm margins, British English, and one type face for
# everything, headings and charts included: Carlito, which has the metrics of the practice's usual
# Calibri, so that a letter lays out alike on every machine.
FONT = "Carlito"
LANGUAGE = "en-GB"
A4 = (Twips(11906), Twips(16838))
MARGIN = Twips(1134)
TEXT_WIDTH_CM = 21.0 - 2 * 2.0
# Own tables keep their cells' text close to the lines, so that a column of telephone numbers or
# e-mail addresses fits the page at the letter's size.
CELL_MARGIN = Twips(68)


def set_fonts(rpr, font, language=None):
    fonts = rpr.find(qn("w:rFonts"))
    if fonts is None:
        fonts = OxmlElement("w:rFonts")
        rpr.insert(0, fonts)
    for attr in list(fonts.attrib):
        if attr.lower().endswith("theme"):
            del fonts.attrib[attr]
    for attr in ("w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"):
        fonts.set(qn(attr), font)
    if language:
        lang = rpr.find(qn("w:lang"))
        if lang is None:
            lang = OxmlElement("w:lang")
            rpr.append(lang)
        for attr in ("w:val", "w:eastAsia", "w:bidi"):
            lang.set(qn(attr), language)


def set_theme_fonts(doc, font):
    """The theme's heading and body faces too: whatever falls back to the theme (a chart a word
    processor draws, a text box) keeps the letter's face."""
    for part in doc.part.package.iter_parts():
        if re.search(r"/theme/theme\d*\.xml$", str(part.partname)):
            xml = part.blob.decode("utf-8")
            xml = re.sub(r'(<a:(?:major|minor)Font>\s*<a:latin typeface=")[^"]*"', r'\g<1>' + font + '"', xml)
            part._blob = xml.encode("utf-8")


def new_letter(title):
    """A new letter with the practice's page set-up, language and fonts."""
    doc = Document()
    doc.core_properties.title = title
    doc.core_properties.author = "Quillmarks examples"
    doc.core_properties.language = LANGUAGE
    for section in doc.sections:
        section.page_width, section.page_height = A4
        for side in ("top_margin", "bottom_margin", "left_margin", "right_margin"):
            setattr(section, side, MARGIN)
        section.header_distance = section.footer_distance = Twips(709)
    # Document defaults first (every style and table falls back to them), then the styles that
    # name a font of their own.
    defaults = doc.styles.element.find(qn("w:docDefaults"))
    set_fonts(defaults.find(qn("w:rPrDefault")).find(qn("w:rPr")), FONT, LANGUAGE)
    for fonts in list(doc.styles.element.iter(qn("w:rFonts"))):
        set_fonts(fonts.getparent(), FONT)
    set_theme_fonts(doc, FONT)
    normal = doc.styles["Normal"]
    normal.font.name = FONT
    set_fonts(normal.element.get_or_add_rPr(), FONT, LANGUAGE)
    normal.font.size = Pt(11)
    normal.paragraph_format.space_after = Pt(6)
    normal.paragraph_format.line_spacing = 1.1
    return doc


def add_runs(paragraph, segments):
    for text, red in segments:
        run = paragraph.add_run(text)
        if red:
            run.font.color.rgb = RED
    return paragraph


def line(container, segments, bold=False, align=None, space_after=None, keep_with_next=False):
    p = container.add_paragraph()
    add_runs(p, segments)
    if bold:
        for run in p.runs:
            run.bold = True
    if align is not None:
        p.alignment = align
    if space_after is not None:
        p.paragraph_format.space_after = Pt(space_after)
    if keep_with_next:
        p.paragraph_format.keep_with_next = True
    return p


def heading(container, text, size=None):
    """A section heading: bold, set off above, and never the last line of a page."""
    p = line(container, [(text, K)], bold=True, space_after=3, keep_with_next=True)
    p.paragraph_format.space_before = Pt(8)
    if size:
        for run in p.runs:
            run.font.size = Pt(size)
    return p


def label(container, segments):
    """The words that introduce the data below them: they stay on its page."""
    return line(container, segments, space_after=0, keep_with_next=True)


def fields(doc, rows, label_cm=5.2):
    """Labels and their data side by side, in a table without lines: each data area fills its
    cell beside its label, and the further lines of one with several records stay in that cell."""
    table = doc.add_table(rows=len(rows), cols=2)
    table.autofit = False
    tblPr = table._tbl.tblPr
    for child in list(tblPr):
        if child.tag == qn("w:tblStyle"):
            tblPr.remove(child)
    _borders(tblPr, "w:tblBorders", [(side, "nil") for side in ("top", "left", "bottom", "right", "insideH", "insideV")])
    margins = OxmlElement("w:tblCellMar")
    for side in ("left", "right"):
        m = OxmlElement("w:" + side)
        m.set(qn("w:w"), "0")
        m.set(qn("w:type"), "dxa")
        margins.append(m)
    tblPr.append(margins)
    widths = (label_cm, TEXT_WIDTH_CM - label_cm)
    for column, w in zip(table.columns, widths):
        column.width = Cm(w)
    for (text, tag), row in zip(rows, table.rows):
        for cell, w in zip(row.cells, widths):
            cell.width = Cm(w)
        add_runs(row.cells[0].paragraphs[0], [(text, K)])
        add_runs(row.cells[1].paragraphs[0], [(tag, R)])
        for cell in row.cells:
            cell.paragraphs[0].paragraph_format.space_after = Pt(2)
    # The last two labels share a page: a lone last line on a page of its own reads as an afterthought.
    if len(rows) >= 2:
        for cell in table.rows[-2].cells:
            cell.paragraphs[0].paragraph_format.keep_with_next = True
    return table


def date_line(container, prefix="Date: ", keep_with_next=False):
    """Today's date as a field the word processor fills when it opens or prints the letter."""
    p = line(container, [(prefix, K)], keep_with_next=keep_with_next)
    p._p.append(parse_xml(f'<w:fldSimple {nsdecls("w")} w:instr=" DATE \\@ &quot;d MMMM yyyy&quot; "/>'))
    return p


def letterhead(section):
    """The practice's name and address, on the first page only (later pages carry the running
    header of running_header)."""
    section.different_first_page_header_footer = True
    head = section.first_page_header
    p = head.paragraphs[0]
    add_runs(p, [("Practice.name", R)])
    p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
    for run in p.runs:
        run.bold = True
        run.font.size = Pt(14)
    p.paragraph_format.space_after = Pt(0)
    # The address fills in as one paragraph per line; each keeps these settings.
    for segs in ([("Practice.address", R)], [("Tel: ", K), ("Practice.tel", R)]):
        p = head.add_paragraph()
        add_runs(p, segs)
        p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
        p.paragraph_format.space_after = Pt(0)


def patient_letter(title, running):
    """A letter about a patient on the practice's paper: the letterhead on the first page, later
    pages headed `running` and the patient's name (loose sheets stay together), and every page
    marked confidential."""
    doc = new_letter(title)
    section = doc.sections[0]
    letterhead(section)
    running_header(section, [(running + " (continued): ", K), ("Patient.forename Patient.surname", R)])
    confidential_footer(section)
    return doc


def running_header(section, segments):
    p = section.header.paragraphs[0]
    add_runs(p, segments)
    p.alignment = WD_ALIGN_PARAGRAPH.RIGHT


def confidential_footer(section):
    for footer in (section.footer, section.first_page_footer):
        p = footer.paragraphs[0]
        p.text = "Confidential: contains patient-identifiable information"
        p.alignment = WD_ALIGN_PARAGRAPH.CENTER
        for run in p.runs:
            run.font.size = Pt(9)


def signature(doc, lines, space=30, dated=False):
    """The closing lines kept together on one page, so a page never holds the signature alone;
    dated adds the date below them."""
    for i, segs in enumerate(lines):
        last = i == len(lines) - 1 and not dated
        line(doc, segs, space_after=space if i == 0 else 0, keep_with_next=not last)
    if dated:
        date_line(doc)


def _borders(element, tag, sides):
    borders = OxmlElement(tag)
    for side, style in sides:
        b = OxmlElement("w:" + side)
        b.set(qn("w:val"), style)
        b.set(qn("w:sz"), "4")
        b.set(qn("w:space"), "0")
        b.set(qn("w:color"), "auto")
        borders.append(b)
    element.append(borders)


def own_table(doc, tag, headings, widths_cm):
    """The author's own table around a table Quillmark: the Quillmark in the first cell (that row
    becomes the title), the author's headings in row 2, and the author's column widths. It has the
    look of the tables the engine makes (a double frame, single lines inside) and its two heading
    rows repeat on every page; its rows do not break across pages."""
    assert len(headings) == len(widths_cm) and abs(sum(widths_cm) - TEXT_WIDTH_CM) < 0.05, widths_cm
    table = doc.add_table(rows=2, cols=len(headings))
    table.autofit = False
    tblPr = table._tbl.tblPr
    for child in list(tblPr):
        if child.tag in (qn("w:tblStyle"), qn("w:tblW")):
            tblPr.remove(child)
    width = OxmlElement("w:tblW")
    width.set(qn("w:w"), str(round(sum(widths_cm) * 567)))
    width.set(qn("w:type"), "dxa")
    tblPr.insert(0, width)
    _borders(tblPr, "w:tblBorders", [("top", "double"), ("left", "double"), ("bottom", "double"),
                                      ("right", "double"), ("insideH", "single"), ("insideV", "single")])
    margins = OxmlElement("w:tblCellMar")
    for side in ("left", "right"):
        m = OxmlElement("w:" + side)
        m.set(qn("w:w"), str(CELL_MARGIN.twips))
        m.set(qn("w:type"), "dxa")
        margins.append(m)
    tblPr.append(margins)
    for column, w in zip(table.columns, widths_cm):
        column.width = Cm(w)
    for row in table.rows:
        for cell, w in zip(row.cells, widths_cm):
            cell.width = Cm(w)
        # No row breaks across a page (the records' rows are copies of the last one): a row's
        # last few points alone on the next page read as an empty row under repeated headings.
        trPr = row._tr.get_or_add_trPr()
        trPr.append(OxmlElement("w:cantSplit"))
        trPr.append(OxmlElement("w:tblHeader"))
    add_runs(table.cell(0, 0).paragraphs[0], [(tag, R)])
    for i, text in enumerate(headings):
        p = table.cell(1, i).paragraphs[0]
        add_runs(p, [(text, K)])
        p.runs[0].bold = True
    for row in table.rows:
        for cell in row.cells:
            cell.paragraphs[0].paragraph_format.space_after = Pt(2)
            cell.paragraphs[0].paragraph_format.keep_with_next = True
    return table


def after_table(doc):
    """The paragraph a table needs after it (and the space below it)."""
    return line(doc, [("", K)], space_after=0)


def add_referral_constructs(doc):
    """Sentences that read right for every patient: a pronoun, a diagnosis-or-age branch with a
    nested pronoun, and a share as a percentage inside a branch of its own. Only the marks are red; the clause text is the
    letter's own black text, so nothing shows where a construct was."""
    line(doc, [("If(Patient.sex=female){", R), ("She", K), ("}{", R), ("He", K), ("}", R),
               (" is known to the practice, and the summary below is taken from ", K),
               ("If(Patient.sex=female){", R), ("her", K), ("}{", R), ("his", K), ("}", R),
               (" record.", K)])
    line(doc, [("If(Clinical(G30.)){", R), ("Please note a previous myocardial infarction:", K),
               ("Clinical(G30.)", R), ("}(Patient.age>65){", R), ("As ", K),
               ("If(Patient.sex=female){", R), ("she", K), ("}{", R), ("he", K), ("}", R),
               (" is over 65, an early appointment would be appreciated.", K),
               ("}{", R), ("There is no history of myocardial infarction.", K), ("}", R)])
    line(doc, [("If(Clinical(G3)){", R), ("Of the ischaemic heart disease entries in the record, ", K),
               ("Count(Clinical(G30.).(all)/Clinical(G3).(all))", R),
               ("% record a myocardial infarction.", K), ("}{", R),
               ("No ischaemic heart disease is recorded.", K), ("}", R)])


def make_referral(path):
    doc = patient_letter("Referral letter", "Referral")

    line(doc, [("The Consultant", K)], space_after=0)
    line(doc, [("Outpatient Department", K)], space_after=0)
    line(doc, [("General Hospital", K)])
    date_line(doc)

    line(doc, [("Dear Doctor,", K)])
    line(doc, [("Re: ", K), ("Patient.title Patient.forename Patient.surname", R)], bold=True, space_after=0)
    for text, tag in (("Date of birth: ", "Patient.dob"), ("NHS number: ", "Patient.nhs"),
                      ("Telephone: ", "Patient.tel"), ("Registered GP: ", "Patient.RegGP")):
        line(doc, [(text, K), (tag, R)], space_after=0)
    label(doc, [("Address:", K)])
    line(doc, [("Patient.address", R)], space_after=0)

    heading(doc, "Reason for referral")
    line(doc, [("Thank you for seeing this patient, who has had worsening symptoms over the last "
                "three months despite treatment in primary care. I would be grateful for your "
                "assessment and advice on further management.", K)])

    add_referral_constructs(doc)

    # The clinical summary: each label in black, the data area beside it in red. A data area with
    # nothing to show writes its title and "not found".
    heading(doc, "Clinical summary")
    summary = []
    for text, tag in (("Current problems:", "Problems[Current problems]"),
                      ("Significant history:", "Significant"),
                      ("Latest blood pressure:", "BP.last"),
                      ("Blood pressure (2 years):", "BP.last(3:2y)"),
                      ("Smoking:", "Smoking.last"),
                      ("Alcohol:", "Alcohol.last"),
                      ("Weight:", "Weight.last"),
                      ("Latest HbA1c:", "HbA1c.last"),
                      ("Highest HbA1c (5 years):", "HbA1c.high(5y)"),
                      ("Latest eGFR:", "GFR.last"),
                      ("Latest creatinine:", "Creatinine.last"),
                      ("Cholesterol:", "Chol.last"),
                      ("Ischaemic heart disease:", "Clinical(G3)[Ischaemic heart disease]"),
                      ("Recent acute prescriptions:", "RxAcute.(3)"),
                      ("Immunisations:", "Imms.last(2)")):
        summary.append((text, tag))
    fields(doc, summary)
    heading(doc, "Current repeat medication")
    own_table(doc, "ActiveRepeats.(t)#bcd", ("Drug", "Dosage", "Quantity"), (7.8, 6.6, 2.6))
    after_table(doc)

    signature(doc, [[("Yours sincerely,", K)], [("General Practitioner", K)], [("Practice.name", R)]])
    add_latest_clinic_letter(doc)
    doc.save(path)


def add_latest_clinic_letter(doc):
    # A letters Quillmark in text output brings the stored letter's own pages into the referral,
    # after the signature as an enclosure on a page of its own (the page break is clause text, so
    # a patient with no stored letter has neither the enclosure nor the page).
    p = line(doc, [("If(Letters){", R)], space_after=3, keep_with_next=True)
    p.add_run().add_break(WD_BREAK.PAGE)
    add_runs(p, [("Enclosed: the latest hospital letter", K)])
    p.runs[-1].bold = True
    line(doc, [("Letters.last#abc", R), ("}", R)])


def make_correspondence_summary(path):
    # Letters and attachments in tables: each stored file becomes an icon the reader can open.
    doc = patient_letter("Correspondence summary", "Correspondence summary")
    line(doc, [("Correspondence on file", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Patient: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)], space_after=0)
    date_line(doc, "Summary made: ")
    # Each table's title row heads its section.
    line(doc, [("", K)], space_after=0)
    own_table(doc, "Letters.(t)[Hospital letters]", ("Date", "Type", "Letter", "Description"),
              (2.45, 3.9, 3.55, 7.1))
    after_table(doc)
    own_table(doc, "Attachment.(t)[Scanned and imported attachments]", ("Date", "Type", "File", "Description"),
              (2.45, 3.9, 3.55, 7.1))
    after_table(doc)
    # Only a summary that shows stored files has icons to open.
    line(doc, [("If(Letters|Attachment){", R), ("Double-click an icon to open the document it stands for.", K),
               ("}", R)])
    doc.save(path)


def make_insurance_report(path):
    """An insurance medical report: the author's own tables, priority names, intervals, orders."""
    doc = patient_letter("Insurance medical report", "Insurance medical report")

    line(doc, [("Medical report for insurance purposes", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Applicant: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)], space_after=0)
    line(doc, [("NHS number: ", K), ("Patient.nhs", R)])

    heading(doc, "1. Significant medical history")
    # The author's own tables: the Quillmark in the first cell, the headings in row 2. The first
    # row becomes the title; records fill the rows below the headings.
    own_table(doc, "Significant.(t)#abc[Significant history]", ("Date", "Condition", "Details"), (2.45, 7.5, 7.05))
    after_table(doc)

    heading(doc, "2. Other priority 1 entries (all)")
    own_table(doc, "Priority1.(t)[Priority 1 entries]", ("Date", "Problem", "Details"), (2.45, 7.5, 7.05))
    after_table(doc)

    heading(doc, "3. Cardiovascular risk")
    risk = []
    for text, tag in (("First blood pressure:", "BP.first"),
                      ("Blood pressure (last year):", "BP.last(1y)"),
                      ("Latest BP (5 years):", "BP.last(1:5y)"),
                      ("Smoking:", "Smoking.last"),
                      ("Alcohol:", "Alcohol.last"),
                      ("Body mass index:", "Weight.last"),
                      ("Cholesterol (3 years):", "Chol.last(3:3y)"),
                      ("Lowest eGFR (2 years):", "GFR.low(2y)")):
        risk.append((text, tag))
    fields(doc, risk)

    heading(doc, "4. Current treatment")
    own_table(doc, "ActiveRepeats.(t)#bcd[Current repeat medication]", ("Drug", "Dosage", "Quantity"),
              (7.8, 6.6, 2.6))
    after_table(doc)
    heading(doc, "5. Problems no longer active")
    line(doc, [("OldProblems", R)])
    heading(doc, "6. Consultations")
    line(doc, [("Consultations in the last year: ", K), ("COUNT.Consult.(all:1y)", R)])

    signature(doc, [[("I confirm that the information above is taken from the practice's clinical record.", K)],
                    [("Signed: ____________________________", K)],
                    [("General Practitioner, ", K), ("Practice.name", R)]], space=24, dated=True)
    doc.save(path)


def make_care_summary(path):
    """Carers, the latest consultations, reminders, the next appointment and blood results."""
    doc = patient_letter("Care summary", "Care summary")
    line(doc, [("Care summary", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Patient: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)], space_after=0)
    date_line(doc, "Summary made: ")

    heading(doc, "Carers and next of kin")
    own_table(doc, "CarersForPat.(t)#bcfhjl", ("Surname", "Forename", "Relationship", "Telephone", "Mobile", "Email"),
              (1.9, 2.0, 2.45, 2.75, 2.65, 5.25))
    after_table(doc)
    line(doc, [("If(CarersForPat(nextofkin)){", R), ("Next of kin: ", K), ("CarersForPat(nextofkin)#bcfh", R),
               ("}{", R), ("No next of kin is recorded.", K), ("}", R)], space_after=0)
    # The numbers the patient gave for a carer and for emergencies ("Carer: 07700 900444"); a
    # patient who gave none has an empty line here.
    line(doc, [("Patient.#mnop", R)])

    heading(doc, "Latest consultations")
    line(doc, [("If(Consult){", R), ("LastConsultation(9,10,15).(3t)", R), ("}{", R),
               ("No consultations are recorded.", K), ("}", R)])

    # The tables of tests come before the last lines: a table that ends the letter leaves an empty
    # paragraph after it, which a table ending at a page's foot would push onto a page of its own.
    heading(doc, "Recent blood results")
    line(doc, [("tableoftests(ure,cre,sod,pot,gfr,uric)[Urea & Electrolytes]", R)], space_after=0)
    after_table(doc)
    line(doc, [("tableoftests(ast,alt,cpk,ldh,gamma_gt,alk_p,bil,totp,alb,serum_glo).(3)[Liver Function Tests]", R)])

    # The last two short sections stay together, so that neither is left alone on a last page.
    heading(doc, "Outstanding reminders")
    line(doc, [("Reminders.(all)[Outstanding reminders]", R)], keep_with_next=True)

    heading(doc, "Next appointment")
    line(doc, [("Appointments[Booked appointments]", R)])
    doc.save(path)


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ("-h", "--help")):
        print("usage: make_examples.py [OUTDIR]", file=sys.stderr)
        return 0 if len(argv) == 2 else 1
    out = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    make_referral(os.path.join(out, "referral.docx"))
    make_insurance_report(os.path.join(out, "insurance_report.docx"))
    make_correspondence_summary(os.path.join(out, "correspondence_summary.docx"))
    make_care_summary(os.path.join(out, "care_summary.docx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
