#pragma once
// Condition terms and expression evaluation. An If condition or Count expression is split
// into its Quillmark terms; once each term's answer has been substituted into the text,
// EvaluateCondition rewrites the text step by step until one number remains. Arithmetic is
// single precision, comparisons double precision, exactly as the template authors' existing
// letters expect (1/3 is 0.3333333, (1/3)*3 is 0.9999999).
//
// Positions are 0-based indexes into the text; -1 means "none".
#include <QString>
#include <QStringList>

namespace qm {

// The text of the Quillmark being worked on, as the progress window's last-Quillmark line
// shows it. The run driver keeps it current; evaluation errors quote it.
class CurrentQuillmarkSource {
public:
    virtual ~CurrentQuillmarkSource() = default;
    virtual QString CurrentQuillmark() const = 0;
};

// The simplest source: a text set by whoever shows the Quillmark.
class CurrentQuillmarkText : public CurrentQuillmarkSource {
public:
    explicit CurrentQuillmarkText(QString text = {}) : text_(std::move(text)) {}
    void Set(const QString& text) { text_ = text; }
    QString CurrentQuillmark() const override { return text_; }

private:
    QString text_;
};

// The terms of a condition, in written order (empty strings may occur).
QStringList SplitConditionTerms(const QString& condition);

// Blanks the grouping brackets (a "(" not directly after a letter, digit or ".") with their
// partners, then removes every space.
QString RemoveGroupingBrackets(const QString& text);

// The position of the ")" that balances the "(" at `start`, or -1.
qsizetype FindMatchingBracket(qsizetype start, const QString& text);

// The condition as the extractor hands it to EvaluateCondition: lower case, with the
// patient.sex words "female" and "male" replaced by their answers 2 and 1.
QString PrepareConditionText(const QString& condition);

// The value of a substituted condition or Count expression. Throws EngineError
// (0x80040400) "Non-Matching IfClause() Brackets", "Invalid IfClause Logic at: '...'" (which
// quotes the current Quillmark), or "Overflow" when a value leaves the number range.
double EvaluateCondition(const QString& expression, const CurrentQuillmarkSource& current);

// One arithmetic step: `op` is one of * / + -; for "-" the search starts at `minusStart`
// (so that a leading sign is not taken for the operator). Throws EngineError("Overflow").
QString ApplyOperator(const QString& expression, QChar op, qsizetype minusStart);

}  // namespace qm
