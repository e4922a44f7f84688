#pragma once
// The spreadsheet application as its automation object presents it: an application with a
// window caption, a workbooks collection and a visibility switch.
//
// On this platform the application is a spreadsheet program started on demand. The program is
// named by QUILLMARKS_SPREADSHEET (a command line; default "soffice --calc"); when the
// application is made visible it is started detached with the opened workbooks' full paths as
// its last arguments, and the caption is handed to it (and to the workbooks' macros) in
// QUILLMARKS_SPREADSHEET_CAPTION. The program keeps running after the application object is
// gone, as a spreadsheet handed to the user does.
#include "platform/core/error.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace spreadsheet {

class Error : public platform::Error {
public:
    using platform::Error::Error;
};

// The automation error numbers the real application reports for the same failures.
constexpr std::int64_t kCannotCreateObject = 429;   // the application is not installed
constexpr std::int64_t kApplicationDefined = 1004;  // a workbook that cannot be opened

inline constexpr const char* kProgramVariable = "QUILLMARKS_SPREADSHEET";
inline constexpr const char* kCaptionVariable = "QUILLMARKS_SPREADSHEET_CAPTION";
inline constexpr const char* kDefaultProgram = "soffice --calc";

class Workbook {
public:
    explicit Workbook(QString fullName) : fullName_(std::move(fullName)) {}
    // The absolute path the workbook was opened from.
    const QString& FullName() const { return fullName_; }

private:
    QString fullName_;
};

class Application;

class Workbooks {
public:
    // Opens the workbook at `filename` (relative paths against the current folder). Throws
    // Error(kApplicationDefined) when it is not a readable file. `updateLinks` is accepted for
    // the caller's sake; the program started here never updates links on its own.
    Workbook& Open(const QString& filename, bool updateLinks = false);
    int Count() const { return static_cast<int>(books_.size()); }
    // 1-based, as the collection counts.
    Workbook& Item(int index);

private:
    friend class Application;
    explicit Workbooks(Application& app) : app_(app) {}
    Application& app_;
    std::vector<std::unique_ptr<Workbook>> books_;
};

class Application {
public:
    // Resolves the spreadsheet program; throws Error(kCannotCreateObject) when it cannot be found.
    Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }

    spreadsheet::Workbooks& Workbooks() { return workbooks_; }

    bool Visible() const { return visible_; }
    // Making the application visible starts the program with every workbook opened so far;
    // a workbook opened while visible starts it for that workbook. Throws Error when the
    // program cannot be started.
    void SetVisible(bool visible);

    // The program and its leading arguments, as resolved from the environment.
    const QString& Program() const { return program_; }
    const QStringList& ProgramArguments() const { return programArguments_; }

private:
    friend class spreadsheet::Workbooks;
    void Launch(const QStringList& workbookPaths);

    QString caption_;
    QString program_;
    QStringList programArguments_;
    spreadsheet::Workbooks workbooks_{*this};
    bool visible_ = false;
};

}  // namespace spreadsheet
