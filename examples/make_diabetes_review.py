#!/usr/bin/python3
"""Writes examples/diabetes_review.docx: an annual diabetes review letter with three graphs
(weight with ideal and obese lines, blood pressure with two targets, HbA1c with its normal
range) beside the latest readings.

    /usr/bin/python3 examples/make_diabetes_review.py [OUTDIR]      (default: the examples folder)
"""
import os
import sys

from docx.enum.text import WD_ALIGN_PARAGRAPH

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_examples import K, R, date_line, heading, label, line, patient_letter, signature  # noqa: E402


def make_diabetes_review(path):
    doc = patient_letter("Diabetes review", "Diabetes review")

    line(doc, [("Patient.title Patient.forename Patient.surname", R)], space_after=0)
    line(doc, [("Patient.address", R)], space_after=0)
    line(doc, [("", K)], space_after=0)
    date_line(doc)
    line(doc, [("Annual diabetes review", K)], bold=True, align=WD_ALIGN_PARAGRAPH.CENTER)
    line(doc, [("Dear ", K), ("Patient.title Patient.surname", R), (",", K)])
    line(doc, [("Thank you for coming to your diabetes review. Your recent readings are below, with graphs "
                "of how they have changed over the last five years.", K)])

    # Each heading, its latest reading and its graph stay on one page; with no reading there is
    # neither, only a sentence saying so (the If's clause holds both paragraphs).
    heading(doc, "Weight")
    label(doc, [("If(Weight){", R), ("Latest: ", K), ("Weight", R)])
    # The red lines show the weight at which your BMI would be 25 (ideal) and 30 (obese).
    line(doc, [("graphresults(weight,ideal,obese,weightkg=WeightKg,bmi=,MESSAGE=Kilograms).(5y)[Your weight]", R),
               ("}{", R), ("We have no record of your weight yet.", K), ("}", R)])

    heading(doc, "Blood pressure")
    label(doc, [("If(BP){", R), ("Latest: ", K), ("BP", R)])
    line(doc, [("graphresults(BP,Target140,Target85,systolic=Systolic,diastolic=Diastolic,MESSAGE=mmHg).(5y)"
                "[Your blood pressure]", R), ("}{", R), ("We have no record of your blood pressure yet.", K), ("}", R)])

    heading(doc, "Blood sugar (HbA1c)")
    label(doc, [("If(HbA1c){", R), ("Latest: ", K), ("HbA1c", R)])
    line(doc, [("graphresults(hba1c).(5y)[Your HbA1c]", R), ("}{", R),
               ("We have no record of your HbA1c yet.", K), ("}", R)])

    line(doc, [("We aim for an HbA1c below 48 mmol/mol and a blood pressure below 140/85. "
                "Please book your next review in a year.", K)], keep_with_next=True)
    signature(doc, [[("Yours sincerely,", K)], [("Diabetes nurse, ", K), ("Practice.name", R)]])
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
