#!/usr/bin/python3
"""Writes the example templates a new user can fill at once (committed beside this script).

    /usr/bin/python3 examples/make_examples.py [OUTDIR]      (default: the examples folder)

Quillmarks are the red (FF0000) texts; everything else is the ordinary letter.
"""
import os
import sys

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Pt, RGBColor, Twips

RED = RGBColor(0xFF, 0x00, 0x00)
R, K = True, False


# A UK practice's letter paper: A4 with 2.54 cm margins, British English, and Carlito for the
# text, Caladea for headings (the metrics of the practice's usual fonts, so that a letter lays
# out alike on every machine).
FONT = "Carlito"
HEADING_FONT = "Caladea"
LANGUAGE = "en-GB"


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
        lang.set(qn("w:val"), language)
        lang.set(qn("w:eastAsia"), language)


def new_letter(title):
    """A new letter with the practice's page set-up, language and fonts."""
    doc = Document()
    doc.core_properties.title = title
    doc.core_properties.author = "Quillmarks examples"
    doc.core_properties.language = LANGUAGE
    for section in doc.sections:
        section.page_width, section.page_height = Twips(11906), Twips(16838)
        for side in ("top_margin", "bottom_margin", "left_margin", "right_margin"):
            setattr(section, side, Twips(1440))
        section.header_distance = section.footer_distance = Twips(709)
    # Document defaults first (every style and table falls back to them), then the styles that
    # name a font of their own.
    defaults = doc.styles.element.find(qn("w:docDefaults"))
    set_fonts(defaults.find(qn("w:rPrDefault")).find(qn("w:rPr")), FONT, LANGUAGE)
    for fonts in list(doc.styles.element.iter(qn("w:rFonts"))):
        major = "major" in fonts.get(qn("w:asciiTheme"), "")
        set_fonts(fonts.getparent(), HEADING_FONT if major else FONT)
    normal = doc.styles["Normal"]
    normal.font.name = FONT
    set_fonts(normal.element.get_or_add_rPr(), FONT, LANGUAGE)
    normal.font.size = Pt(11)
    return doc


def add_runs(paragraph, segments):
    for text, red in segments:
        run = paragraph.add_run(text)
        if red:
            run.font.color.rgb = RED
    return paragraph


def line(container, segments, bold=False, align=None, space_after=None):
    p = container.add_paragraph()
    add_runs(p, segments)
    if bold:
        for run in p.runs:
            run.bold = True
    if align is not None:
        p.alignment = align
    if space_after is not None:
        p.paragraph_format.space_after = Pt(space_after)
    return p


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
    doc = new_letter("Referral letter")

    # The practice heading sits in the first-page header, so it appears on the letter's first
    # page only; later pages carry the patient's name to keep loose sheets together.
    section = doc.sections[0]
    section.different_first_page_header_footer = True
    heading = section.first_page_header.paragraphs[0]
    add_runs(heading, [("Practice.name", R)])
    heading.alignment = WD_ALIGN_PARAGRAPH.RIGHT
    for run in heading.runs:
        run.bold = True
        run.font.size = Pt(14)
    heading.paragraph_format.space_after = Pt(0)
    # The address fills in as one paragraph per line; each keeps these settings.
    for segs in ([("Practice.address", R)], [("Tel: ", K), ("Practice.tel", R)]):
        p = section.first_page_header.add_paragraph()
        add_runs(p, segs)
        p.alignment = WD_ALIGN_PARAGRAPH.RIGHT
        p.paragraph_format.space_after = Pt(0)
    add_runs(section.header.paragraphs[0],
             [("Referral (continued): ", K), ("Patient.forename Patient.surname", R)])
    footer = section.footer.paragraphs[0]
    add_runs(footer, [("Confidential: contains patient-identifiable information", K)])
    footer.alignment = WD_ALIGN_PARAGRAPH.CENTER
    section.first_page_footer.paragraphs[0].text = footer.text
    section.first_page_footer.paragraphs[0].alignment = WD_ALIGN_PARAGRAPH.CENTER

    line(doc, [("The Consultant", K)], space_after=0)
    line(doc, [("Outpatient Department", K)], space_after=0)
    line(doc, [("General Hospital", K)])

    line(doc, [("Dear Doctor,", K)])
    line(doc, [("Re: ", K), ("Patient.title Patient.forename Patient.surname", R)], bold=True, space_after=0)
    for label, tag in (("Date of birth: ", "Patient.dob"), ("NHS number: ", "Patient.nhs"),
                       ("Telephone: ", "Patient.tel"), ("Registered GP: ", "Patient.RegGP")):
        line(doc, [(label, K), (tag, R)], space_after=0)
    line(doc, [("Address: ", K)], space_after=0)
    line(doc, [("Patient.address", R)], space_after=0)
    line(doc, [("", K)], space_after=0)

    line(doc, [("Reason for referral", K)], bold=True)
    line(doc, [("Thank you for seeing this patient, who has had worsening symptoms over the last "
                "three months despite treatment in primary care. I would be grateful for your "
                "assessment and advice on further management.", K)])

    add_referral_constructs(doc)

    # The clinical summary: each heading in black, the data area below it in red. A data area
    # with nothing to show writes its title and "not found".
    line(doc, [("Clinical summary", K)], bold=True)
    for heading, tag in (("Current problems", "Problems[Current problems]"),
                         ("Significant past history", "Significant"),
                         ("Latest blood pressure", "BP.last"),
                         ("Blood pressure over the last two years", "BP.last(3:2y)"),
                         ("Smoking status", "Smoking.last"),
                         ("Alcohol", "Alcohol.last"),
                         ("Weight", "Weight.last"),
                         ("Latest HbA1c", "HbA1c.last"),
                         ("Highest HbA1c in the last five years", "HbA1c.high(5y)"),
                         ("Latest eGFR", "GFR.last"),
                         ("Latest creatinine", "Creatinine.last"),
                         ("Cholesterol", "Chol.last"),
                         ("Ischaemic heart disease", "Clinical(G3)[Ischaemic heart disease]"),
                         ("Recent acute prescriptions", "RxAcute.(3)"),
                         ("Immunisations", "Imms.last(2)")):
        line(doc, [(heading + ":", K)], space_after=0)
        line(doc, [(tag, R)])
    line(doc, [("Current repeat medication", K)], bold=True)
    line(doc, [("ActiveRepeats.(t)#bcd", R)])
    add_latest_clinic_letter(doc)

    line(doc, [("Yours sincerely,", K)], space_after=36)
    line(doc, [("General Practitioner", K)], space_after=0)
    line(doc, [("Practice.name", R)])
    doc.save(path)


def add_latest_clinic_letter(doc):
    # A letters Quillmark in text output brings the stored letter's own pages into the referral.
    line(doc, [("Latest hospital letter (enclosed)", K)], bold=True)
    line(doc, [("Letters.last", R)])


def make_correspondence_summary(path):
    # Letters and attachments in tables: each stored file becomes an icon the reader can open.
    doc = Document()
    doc.core_properties.title = "Correspondence summary"
    doc.core_properties.author = "Quillmarks examples"
    style = doc.styles["Normal"]
    style.font.name = "Arial"
    style.font.size = Pt(11)
    heading = doc.sections[0].header.paragraphs[0]
    add_runs(heading, [("Practice.name", R), ("  -  Correspondence summary", K)])
    line(doc, [("Correspondence on file", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Patient: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)])
    line(doc, [("Hospital letters", K)], bold=True)
    line(doc, [("Letters.(t)[Hospital letters]", R)])
    line(doc, [("", K)])
    line(doc, [("Scanned and imported attachments", K)], bold=True)
    line(doc, [("Attachment.(t)[Attachments]", R)])
    line(doc, [("", K)])
    line(doc, [("Double-click an icon to open the document it stands for.", K)])
    doc.save(path)


def make_insurance_report(path):
    """An insurance medical report: the author's own tables, priority names, intervals, orders."""
    doc = new_letter("Insurance medical report")

    heading = doc.sections[0].header.paragraphs[0]
    add_runs(heading, [("Practice.name", R), ("  -  Insurance medical report", K)])
    heading.alignment = WD_ALIGN_PARAGRAPH.RIGHT

    line(doc, [("Medical report for insurance purposes", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Applicant: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)], space_after=0)
    line(doc, [("NHS number: ", K), ("Patient.nhs", R)])

    line(doc, [("1. Significant medical history", K)], bold=True)
    # The author's own table: the Quillmark in the first cell, the headings in row 2. The first
    # row becomes the title; records fill the rows below the headings.
    table = doc.add_table(rows=2, cols=3)
    table.style = "Table Grid"
    add_runs(table.cell(0, 0).paragraphs[0], [("Significant.(t)#abc[Significant history]", R)])
    for i, text in enumerate(("Date", "Condition", "Details")):
        add_runs(table.cell(1, i).paragraphs[0], [(text, K)])
        table.cell(1, i).paragraphs[0].runs[0].bold = True
    line(doc, [("", K)])

    line(doc, [("2. Other priority 1 entries (all)", K)], bold=True)
    line(doc, [("Priority1.(t)", R)])

    line(doc, [("3. Cardiovascular risk", K)], bold=True)
    for label, tag in (("First blood pressure on record: ", "BP.first"),
                       ("Blood pressure readings in the last year: ", "BP.last(1y)"),
                       ("Latest blood pressure in the last five years: ", "BP.last(1:5y)"),
                       ("Smoking: ", "Smoking.last"),
                       ("Alcohol: ", "Alcohol.last"),
                       ("Body mass index: ", "Weight.last"),
                       ("Cholesterol over the last three years: ", "Chol.last(3:3y)"),
                       ("Lowest eGFR in the last two years: ", "GFR.low(2y)")):
        line(doc, [(label, K)], space_after=0)
        line(doc, [(tag, R)])

    line(doc, [("4. Current treatment", K)], bold=True)
    line(doc, [("ActiveRepeats.(t)#bcd[Current repeat medication]", R)])
    line(doc, [("5. Problems no longer active", K)], bold=True)
    line(doc, [("OldProblems", R)])
    line(doc, [("6. Consultations in the last year (count): ", K), ("COUNT.Consult.(all:1y)", R)])

    line(doc, [("I confirm that the information above is taken from the practice's clinical record.", K)])
    line(doc, [("Signed: ____________________   General Practitioner, ", K), ("Practice.name", R)])
    doc.save(path)


def make_care_summary(path):
    """Carers, the latest consultations, reminders, the next appointment and blood results."""
    doc = Document()
    heading = doc.add_paragraph()
    add_runs(heading, [("Practice.name", R), ("  -  Care summary", K)])
    heading.runs[-1].bold = True
    line(doc, [("Patient: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)])

    line(doc, [("Carers and next of kin", K)], bold=True)
    line(doc, [("CarersForPat.(t)", R)])
    line(doc, [("Next of kin: ", K), ("CarersForPat(nextofkin)#bcfh", R)])

    line(doc, [("Latest consultations", K)], bold=True)
    line(doc, [("LastConsultation(9,10,15).(3t)", R)])

    line(doc, [("Outstanding reminders", K)], bold=True)
    line(doc, [("Reminders.(all)", R)])

    line(doc, [("Next appointment", K)], bold=True)
    line(doc, [("Appointments", R)])

    line(doc, [("Recent blood results", K)], bold=True)
    line(doc, [("tableoftests(ure,cre,sod,pot,gfr,uric)[Urea & Electrolytes]", R)])
    line(doc, [("", K)])
    line(doc, [("tableoftests(ast,alt,cpk,ldh,gamma_gt,alk_p,bil,totp,alb,serum_glo).(3)[Liver Function Tests]", R)])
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
