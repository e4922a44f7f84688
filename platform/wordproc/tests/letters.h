#pragma once
// Packages of the template updater's tests, and the package check (letters.cpp; tests only:
// it needs QM_SOURCE_DIR).
#include "docx_builder.h"

#include <QStringList>

namespace wptest {

// A practice's referral letter: a letterhead style based on another, a numbered list, a table, a
// picture, a link, a merge field, two form fields (a text and a check box), bookmarks (one of
// them hidden), a section break and US letter paper.
Parts ReferralLetter();
// Its main text as the word processor counts it.
extern const char* const kReferralLetterText;

// A master template: macro-enabled with a macro project (and its data part), a header holding a
// picture with drawing id 1, its own Normal style, and a body that begins with a table.
Parts MasterTemplate();

// Runs check_package.py on a saved package; returns its output lines (the first is "OK" when
// the package opens in python-docx, every relationship resolves and drawing ids are unique).
QStringList checkPackage(const QString& path);

}  // namespace wptest
