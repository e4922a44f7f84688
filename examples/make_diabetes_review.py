#!/usr/bin/python3
"""Writes examples/diabetes_review.docx: an annual diabetes review letter with three graphs
(weight with ideal and obese lines, blood pressure with two targets, HbA1c with its normal
range) beside the latest readings.

    /usr/bin/python3 examples/make_diabetes_review.py [OUTDIR]      (default: the examples folder)
"""
import os
import sys

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.shared import Pt

from make_examples import K, R, add_runs, line


def make_diabetes_review(path):
    doc = Document()
    doc.core_properties.title = "Diabetes review"
    doc.core_properties.author = "Quillmarks examples"
    style = doc.styles["Normal"]
    style.font.name = "Arial"
    style.font.size = Pt(11)

    heading = doc.sections[0].header.paragraphs[0]
    add_runs(heading, [("Practice.name", R)])
    heading.alignment = WD_ALIGN_PARAGRAPH.RIGHT

    line(doc, [("Annual diabetes review", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Patient: ", K), ("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Date of birth: ", K), ("Patient.dob", R)])

    line(doc, [("Dear ", K), ("Patient.title Patient.surname", R), (",", K)])
    line(doc, [("Thank you for coming to your diabetes review. Your recent readings are below, with graphs "
                "of how they have changed over the last five years.", K)])

    line(doc, [("Weight", K)], bold=True, space_after=0)
    line(doc, [("Latest: ", K), ("Weight", R)], space_after=0)
    # The dotted lines show the weight at which your BMI would be 25 (ideal) and 30 (obese).
    line(doc, [("graphresults(weight,ideal,obese,weightkg=WeightKg,bmi=,MESSAGE=Kilograms).(5y)[Your weight]", R)])

    line(doc, [("Blood pressure", K)], bold=True, space_after=0)
    line(doc, [("Latest: ", K), ("BP", R)], space_after=0)
    line(doc, [("graphresults(BP,Target140,Target85,systolic=Systolic,diastolic=Diastolic,MESSAGE=mmHg).(5y)"
                "[Your blood pressure]", R)])

    line(doc, [("Blood sugar (HbA1c)", K)], bold=True, space_after=0)
    line(doc, [("graphresults(hba1c).(5y)[Your HbA1c]", R)])

    line(doc, [("We aim for an HbA1c below 48 mmol/mol and a blood pressure below 140/85. "
                "Please book your next review in a year.", K)])
    line(doc, [("Yours sincerely,", K)], space_after=36)
    line(doc, [("Diabetes nurse, ", K), ("Practice.name", R)])
    doc.save(path)


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ("-h", "--help")):
        print("usage: make_diabetes_review.py [OUTDIR]", file=sys.stderr)
        return 0 if len(argv) == 2 else 1
    out = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    make_diabetes_review(os.path.join(out, "diabetes_review.docx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
