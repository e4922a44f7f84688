// The demo practice's letters, reminders and appointments, and the extras of the named demo patients.
#include "host/generator_internal.h"

namespace host::generator {

// Gives roughly a third of the patients up to the limit one to three letters, and about one in
// seven an attachment, each as an entry in its own consultation plus a file of the same name on
// disk. Draws come from the shared `r`, so an added or reordered draw changes the values that
// follow it; patients above the limit leave before any draw.
void Generator::Letters(const Profile& p, Random& r) {
    if (p.id > options_.letterFilePatients) return;
    const int count = r.Chance(0.35) ? r.Between(1, 3) : 0;
    const QString lettersDir = dir_ + QLatin1Char('/') + QLatin1String(kLettersFolder);
    for (int i = 0; i < count; ++i) {
        // The later of the two dates is the lower bound: with p.accept two years ago the letters
        // fall in those two years, with p.accept ten years ago in the last six.
        const QDate date = RandomDate(r, std::max(p.accept, today_.addYears(-6)), today_);
        const int consult = Consult(p, date, "COT005", p.usualGp, r);
        // One counter numbers the letters and the attachments of all patients, which keeps these
        // file names from colliding.
        const int seq = letterSeq_++;
        // Letter names begin with a three-character batch; the host files every other batch in a
        // folder of that name.
        const QString batch = QStringLiteral("C%1").arg(seq / 100 % 100, 2, 10, QLatin1Char('0'));
        // With seq 1350 the batch number is 1350 / 100 % 100 = 13 and the name C13001350.cli.
        // Batches wrap after 10000 numbers, but the name carries the whole sequence number too and
        // stays distinct.
        const QString name = QStringLiteral("%1%2.cli").arg(batch).arg(seq, 6, 10, QLatin1Char('0'));
        // Odd hundreds go in the folder: 1350 gives 13, so the file is C13/C13001350.cli, while
        // 1250 gives 12 and stays directly in the letters folder. The entry holds the bare name in
        // both cases.
        const bool inFolder = (seq / 100) % 2 == 1;
        const char* kinds[][3] = {{"LET003", "Cardiology clinic letter", "Reviewed in clinic; no change to treatment."},
                                  {"LET002", "Discharge summary", "Admitted with chest pain; troponin negative."},
                                  {"LET004", "Radiology report", "Chest X-ray: no acute abnormality."},
                                  {"LET003", "Dermatology clinic letter", "Seborrhoeic keratosis; reassured."}};
        const int kindIndex = r.Between(0, 3);
        const auto& kind = kinds[kindIndex];
        Entry e(kLetters, p.id, consult, Iso(date), p.usualGp, "SED006");
        e.SetCode("9N3A.");
        e.letterType = kind[0];
        e.fileName = name;
        e.text = kind[1];
        Add(e);
        WriteFile(lettersDir + (inFolder ? QLatin1Char('/') + batch : QString()) + QLatin1Char('/') + name,
                  StoredLetter(kindIndex));
    }
    if (r.Chance(0.15)) {
        const QDate date = RandomDate(r, std::max(p.accept, today_.addYears(-4)), today_);
        const int seq = letterSeq_++;
        const bool ecg = r.Chance(0.5);
        // `ecg` settles the extension, media type, text and stored bytes together, so that they
        // agree; number 57 gives A0000057.pdf or A0000057.txt.
        const QString name = QStringLiteral("A%1.%2").arg(seq, 7, 10, QLatin1Char('0')).arg(ecg ? "pdf" : "txt");
        Entry e(kAttachment, p.id, Consult(p, date, "COT001", 9, r), Iso(date), 9, "SED007");
        e.mediaType = ecg ? "MMT003" : "MMT005";
        e.fileName = name;
        e.text = ecg ? "ECG tracing" : "E-mail from patient";
        Add(e);
        WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QLatin1Char('/') + name,
                  StoredAttachment(ecg ? QStringLiteral("pdf") : QStringLiteral("txt")));
    }
}

// Lets about 70 in 100 patients with diabetes or asthma through, and 20 in 100 others; the rest
// get no reminders here. The tests after that are independent, so reasons add up: a patient of 70
// with both conditions who gets through has three reminders for certain and up to seven.
void Generator::Reminders(const Profile& p, Random& r) {
    if (!r.Chance(p.diabetes || p.asthma ? 0.7 : 0.2)) return;
    // Writes one row and uses up one nextReminder_. Only an inactive reminder ("N") gets an end
    // date, 30 days after its start; an active one has null there.
    auto add = [&](int source, const char* type, const char* active, const Value& text) {
        const QDate when = RandomDate(r, today_.addYears(-2), today_);
        reminder_->Run({nextReminder_++, p.id, source, type, active, r.Between(1, 3), Iso(when),
                        QLatin1String(active) == QLatin1String("N") ? Value(Iso(when.addDays(30))) : Value(), text,
                        Stamp(when, 640)});
    };
    // The first argument matches the ids WriteGqlFile gives its searches: 1 is Diabetes HbA1c, 2
    // Flu at risk, 3 Asthma review. These reminders have a null text, while those with 0 bring
    // their own.
    if (p.diabetes) add(1, "RST001", "Y", Value());
    if (p.diabetes) add(1, "RST002", "Y", Value());
    if (p.asthma) add(3, "RST001", "Y", Value());
    if (p.asthma && r.Chance(0.5)) add(2, "RST002", "Y", Value());
    if (p.age(today_) >= 65 && r.Chance(0.5)) add(2, "RST001", "Y", Value());
    if (r.Chance(0.4)) add(0, "RST003", "Y", "Prefers telephone contact in the mornings");
    if (r.Chance(0.2)) add(0, "RST005", "N", "Recall letter sent - no response");
}

void Generator::Appointments(const Profile& p, Random& r) {
    const int count = r.Between(0, 3);
    for (int i = 0; i < count; ++i) {
        const bool future = r.Chance(0.3);
        const QDate date = future ? today_.addDays(r.Between(1, 40)) : RandomDate(r, today_.addYears(-2), today_);
        // WriteAppointFile has no owners 9 and 10, so the draw skips them. Owner 5 gets types 1-3,
        // stored as 4-6; owner 6 upwards, the rooms 11 and 12 included, gets 4-6, stored as 7-9.
        const int owner = r.Chance(0.85) ? r.Between(1, 8) : r.Between(11, 12);
        // Slot types 1-3 are doctors' sessions, 4-6 the nurses' and the treatment room's; the
        // appointment book stores a type three above its SlotTypes id.
        const int type = (owner >= 6 ? r.Between(4, 6) : r.Between(1, 3)) + 3;
        // Ten-minute steps from 08:00 to 17:00: 53 drawn gives 530 minutes, which slotTime writes
        // as 0850.
        const int minutes = r.Between(8 * 6, 17 * 6) * 10;
        const QString slotDate = date.toString(QStringLiteral("yyyyMMdd"));
        const QString slotTime = QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                     .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        const QDate made = date.addDays(-r.Between(1, 21));
        // Past slots get a clock time up to ten minutes before the slot and a number from 5 to 20;
        // future ones leave both null, as nobody has attended yet.
        slot_->Run({nextSlot_, Stamp(made, 540), nextSlot_, r.Between(1, 400), slotDate, slotTime, owner, type,
                    r.Between(1, 400), "APP001", p.id, QStringLiteral("%1 %2").arg(p.surname, p.forename),
                    future ? Value() : Value(Clock(minutes - r.Between(0, 10))), future ? Value() : Value(r.Between(5, 20)),
                    r.Chance(0.2) ? Value("Needs longer appointment") : Value(), made.toString(QStringLiteral("yyyyMMdd")),
                    "0915"});
        ++nextSlot_;
    }
}

// Adds set cases to patients 1, 2 and 3 on top of their drawn records; other patients pass through
// untouched. Dates are counted from today_, so the cases keep their age whenever the practice is
// generated.
void Generator::DemoExtras(const Profile& p, Random& r) {
    const QString lettersDir = dir_ + QLatin1Char('/') + QLatin1String(kLettersFolder);
    if (p.id == 1) {
        // Two HbA1c results on one day (a repeat sample the same afternoon), an open consultation
        // for filing into, a third-party consultation, a stopped repeat and a zero-issue repeat,
        // a fit note, two mobiles, contacts and letters of every kind.
        const QDate d = today_.addDays(-45);
        // Both results go into this one consultation, so only the time of day, 09:12 and 15:40,
        // and the value tell them apart.
        const int c = Consult(p, d, "COT015", 1, r);
        TestResult(p, c, Iso(d) + QStringLiteral(" 09:12:00"), "HBA1C", 71, 1);
        TestResult(p, c, Iso(d) + QStringLiteral(" 15:40:00"), "HBA1C", 69, 1);
        for (int q = 1; q <= 8; ++q) {
            // Goes back a quarter at a time: q = 1 is five months ago and q = 8 is 26, give or
            // take five days, so the whole series is older than the pair above.
            const QDate qd = today_.addMonths(-3 * q - 2).addDays(r.Between(-5, 5));
            const int qc = Consult(p, qd, "COT015", 1, r);
            TestResult(p, qc, Iso(qd), "HBA1C", 52 + r.Between(0, 18), 1);
            TestResult(p, qc, Iso(qd), "GFR", 58 + r.Between(-6, 6), 1);
            TestResult(p, qc, Iso(qd), "CHOL", 4.2 + r.Real(0, 1.6, 1), 1);
        }
        const int open = Consult(p, today_, "COT009", 1, r, true);
        Entry note(kGeneral, p.id, open, Iso(today_), 1, "SED002");
        note.priority = 5;
        note.SetCode("1B1G.");
        note.text = "Seen today; consultation still open.";
        Add(note);
        const QDate tp = today_.addDays(-20);
        const int third = Consult(p, tp, "COT022", 9, r);
        Entry info(kGeneral, p.id, third, Iso(tp), 9, "SED006");
        info.priority = 9;
        info.SetCode("9N3A.");
        info.text = "Daughter telephoned: father's blood sugars running high";
        Add(info);
        repeat_->Run({nextRepeat_++, p.id, 0, Iso(today_.addYears(-3)), 1, "bd1c.", "ATEN50", "ATENOLOL 50MG TABLETS",
                      "One tablet once a day", 28.0, "tablets", 14, 14, 1, Iso(today_.addYears(-2)),
                      Iso(today_.addYears(-2)), "02.04", Stamp(today_.addYears(-3), 600)});
        repeat_->Run({nextRepeat_++, p.id, 0, Iso(today_.addYears(-1)), 1, "bm12.", "GTN400",
                      "GLYCERYL TRINITRATE 400MICROGRAMS/DOSE SUBLINGUAL SPRAY", "One or two sprays when required",
                      1.0, "sublingual spray", 0, 0, 0, Value(), Iso(today_.addMonths(6)), "02.06.01",
                      Stamp(today_.addYears(-1), 600)});
        Phone(p.id, kPatientTy, "COM004", "07700 900111", today_.addYears(-5));
        Phone(p.id, kPatientTy, "COM004", "07700 900222", today_.addYears(-1));
        Phone(p.id, kPatientTy, "COM007", "arthur.whitfield@example.com", today_.addYears(-2));
        Phone(p.id, kPatientTy, "COM013", "0113 496 0777", today_.addYears(-6));
        // The person must exist first, since its id is what the address, phones and link refer to.
        // kPersonTy goes with the id to say that it is a person's and not a patient's, as
        // kPatientTy does with the 3 of the neighbour's link.
        const int daughter = Person("TTL002", "SUSAN", "WHITFIELD", today_.addYears(-4));
        Address(daughter, kPersonTy, r, today_.addYears(-4), false);
        Phone(daughter, kPersonTy, "COM004", "07700 900333", today_.addYears(-4));
        Phone(daughter, kPersonTy, "COM004", "07700 900334", today_.addYears(-1));
        Phone(daughter, kPersonTy, "COM007", "susan.whitfield@example.com", today_.addYears(-2));
        link_->Run({nextLink_++, p.id, daughter, kPersonTy,
                    "<Contact><Relationship Carer=\"true\" NextOfKin=\"true\"><![CDATA[Daughter]]></Relationship>"
                    "</Contact>", Stamp(today_.addYears(-4), 600)});
        const int grandson = Person("TTL001", "LIAM", "WHITFIELD", today_.addYears(-2));
        link_->Run({nextLink_++, p.id, grandson, kPersonTy,
                    "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Grandson]]></Relationship>"
                    "</Contact>", Stamp(today_.addYears(-2), 600)});
        // His neighbour is also a patient (patient 3 in every practice of three or more).
        if (options_.patients >= 3)
            link_->Run({nextLink_++, p.id, 3, kPatientTy,
                        "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Neighbour]]>"
                        "</Relationship></Contact>", Stamp(today_.addYears(-1), 600)});
        // A contact that is neither a patient nor a person: the district nursing team.
        link_->Run({nextLink_++, p.id, 20, 70,
                    "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[District nursing team]]>"
                    "</Relationship></Contact>", Stamp(today_.addMonths(-3), 600)});
        // The diabetes clinic letter is the latest one; the rest came two months ago.
        QDate ld = today_.addDays(-30);
        // Captures `ld` by reference, so each letter takes the date `ld` holds at the call; moving
        // it further down dates the letters after that. `folder` changes only where the file goes
        // and is not kept in the entry.
        auto letter = [&](const QString& name, const char* type, const char* text, const QByteArray& bytes,
                          const QString& folder) {
            Entry e(kLetters, p.id, Consult(p, ld, "COT005", 1, r), Iso(ld), 1, "SED006");
            e.SetCode("9N3A.");
            e.letterType = type;
            e.fileName = name;
            e.text = text;
            Add(e);
            // Null bytes give an entry without a file. Empty bytes that are not null still create
            // a file, of length zero.
            if (!bytes.isNull()) WriteFile(lettersDir + folder + QLatin1Char('/') + name, bytes);
        };
        // The 71 mmol/mol repeats the morning HbA1c filed 45 days ago; change the two together so
        // that letter and record agree.
        letter("WHI000001.cli", "LET003", "Diabetes clinic letter",
               ClinicLetterPackage({"Diabetes and Endocrinology Clinic", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT",
                                    "Re: Arthur James Whitfield", {"HbA1c remains above target; gliclazide added."},
                                    {{"HbA1c", "71 mmol/mol"}, {"eGFR", "58 mL/min"}}, "Dr F Lister, Consultant Diabetologist"}),
               QString());
        ld = today_.addDays(-60);
        letter("WHI000002.cli", "LET002", "Discharge summary",
               ClinicLetterPackage({"Acute Medical Unit", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT",
                                    "Re: Arthur James Whitfield", {"Admitted overnight with hypoglycaemia; discharged well."},
                                    {{"Glucose on arrival", "2.4 mmol/L"}}, "Dr A Fenwick, Foundation Doctor"}),
               QStringLiteral("/WHI"));
        // The length is given because the bytes contain a zero, at which a plain string would end:
        // 4 + 4 = 8 here, and 4 + 3 = 7 in the next old-format letter.
        letter("WHI000006.cli", "LET005", "Scanned report (old scanner format)", QByteArray("\x01\xC0\x0C\x00scan", 8),
               QString());
        letter("WHI000003.cli", "LET005", "Insurance report (old format)", QByteArray("\x20\x03\x01\x00old", 7),
               QString());
        letter("WHI000004.cli", "LET007", "Letter never written", QByteArray(""), QString());
        letter("WHI000005.xxx", "LET007", "Draft (not for release)", QByteArray("draft"), QString());
        Entry a(kAttachment, p.id, Consult(p, ld, "COT001", 9, r), Iso(ld), 9, "SED007");
        a.mediaType = "MMT003";
        a.fileName = "WHI_ECG_01.pdf";
        a.text = "ECG tracing";
        Add(a);
        WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QStringLiteral("/WHI_ECG_01.pdf"),
                  StoredAttachment(QStringLiteral("pdf")));
        for (const char* more : {"WHI_FOOT_01.png", "WHI_PHYSIO_01.docx"}) {
            // A copy of `a`, so both extra attachments share its consultation, date and clinician,
            // and only name, type and text differ.
            Entry m = a;
            m.fileName = more;
            m.mediaType = "MMT005";
            m.text = QByteArray(more).endsWith("png") ? "Photograph of foot ulcer" : "Physiotherapy acknowledgement";
            Add(m);
            WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QLatin1Char('/') + QLatin1String(more),
                      StoredAttachment(QString::fromLatin1(more).section(QLatin1Char('.'), -1)));
        }
        // Sources 8 and 4 are the long audit text and BP five years in WriteGqlFile; the 99
        // further down has no row there.
        reminder_->Run({nextReminder_++, p.id, 8, "RST001", "Y", 1, Iso(today_.addDays(-10)), Value(), Value(),
                        Stamp(today_.addDays(-10), 600)});
        reminder_->Run({nextReminder_++, p.id, 4, "RST002", "Y", 1, Iso(today_.addDays(-10)), Value(), Value(),
                        Stamp(today_.addDays(-10), 600)});
        reminder_->Run({nextReminder_++, p.id, 99, "RST002", "Y", 1, Iso(today_.addDays(-9)), Value(), Value(),
                        Stamp(today_.addDays(-9), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST004", "Y", 2, Iso(today_.addDays(-8)), Value(),
                        "Hard of hearing - please speak clearly", Stamp(today_.addDays(-8), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST006", "Y", 2, Iso(today_.addDays(-7)), Value(),
                        "Bowel cancer screening kit not returned", Stamp(today_.addDays(-7), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST003", "N", 2, Iso(today_.addDays(-400)),
                        Iso(today_.addDays(-300)), "Flu jab declined", Stamp(today_.addDays(-400), 600)});
        // The first slot was 14 days ago at 09:30 with owner 1 and is filled in as attended; the
        // second is nine days ahead at 14:10 with owner 6 and has nulls there. Types 4 and 8 are
        // SlotTypes 1 and 5, a routine appointment and a diabetic review.
        for (int k = 0; k < 2; ++k) {
            const QDate sd = k == 0 ? today_.addDays(-14) : today_.addDays(9);
            slot_->Run({nextSlot_, Stamp(sd.addDays(-7), 540), nextSlot_, 1, sd.toString(QStringLiteral("yyyyMMdd")),
                        k == 0 ? "0930" : "1410", k == 0 ? 1 : 6, k == 0 ? 4 : 8, 1, "APP001", p.id,
                        "WHITFIELD ARTHUR", k == 0 ? Value("09:28") : Value(), k == 0 ? Value(12) : Value(), Value(),
                        sd.addDays(-7).toString(QStringLiteral("yyyyMMdd")), "1015"});
            ++nextSlot_;
        }
    } else if (p.id == 2) {
        FitNote(p, today_.addDays(-25), r, 0, 10);
        FitNote(p, today_.addDays(-120), r, 2, 0);
    } else if (p.id == 3) {
        Phone(p.id, kPatientTy, "COM015", "07700 900444", today_.addYears(-3));
        Phone(p.id, kPatientTy, "COM012", "0113 496 0888", today_.addYears(-3));
    }
}

}  // namespace host::generator
