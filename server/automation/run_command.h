#pragma once
#include <QDate>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace qm {

extern const char kRunUsage[];

// quillmarks3 run TEMPLATE [--patient ID] [-o OUT] [--on-error abort|retry|ignore] [--verbose]
//                 [--today YYYY-MM-DD]
// Exit status: 0 filled; 1 bad input or configuration; 2 aborted or no patient; 3 filled with
// errors ignored.
// A run with windows whose template holds a Help Quillmark opens the tag builder on the
// template once the letter is saved, through `openBuilder` (the builder is a layer above this
// one, so the program hands it in: quillmarks3 builder's own window); without it, the run only
// says that Help was asked for.
using OpenBuilder = std::function<int(const QString& templatePath, std::int32_t patient, const std::optional<QDate>& today)>;
int RunCommand(const QStringList& args, const OpenBuilder& openBuilder = {});

}  // namespace qm
