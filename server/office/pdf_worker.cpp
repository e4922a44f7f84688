// quillmarks-pdf-worker INSTALL_DIR PROFILE_URL: one LibreOffice kept warm through LibreOfficeKit,
// converting letter after letter to PDF for the process that started it (warm_office.h).
//
//   start    it answers "ready", or "error TEXT" and ends when the office cannot start
//   request  "LETTER_URL<TAB>PDF_URL" a line (file URLs, percent-encoded, so neither holds a tab
//            or a line end), answered "ok" or "error TEXT"
//
// The office is loaded here, not in quillmarks3: it can be started only once per process, is not
// thread-safe, and a document that hangs or crashes it must cost only this process. It has no
// Qt, so nothing of the office's own toolkit meets ours. It ends at the end of its input, and
// with its parent.
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::FILE* answers = nullptr;

void Answer(const std::string& line) {
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), answers) != text.size() || std::fflush(answers) != 0) std::_Exit(1);
}

std::string OfficeError(LibreOfficeKit* office) {
    char* error = office->pClass->getError(office);
    std::string text = error && *error ? error : "no reason given";
    if (error) office->pClass->freeError(error);
    return text;
}

// The last path segment of a file URL, as the tests name letters (plain names, nothing encoded).
std::string LastSegment(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// QUILLMARKS_TEST_WORKER_FAULTS (the tests of the converter's parents, nothing else): a comma
// list of WHAT:NAME; converting the letter whose file name is NAME then
//   office-crash  ends this process with SIGKILL, as the system's memory killer would,
//   office-hang   never answers (until this process is killed).
void ActOnTestFault(const std::string& letterUrl) {
    const char* faults = std::getenv("QUILLMARKS_TEST_WORKER_FAULTS");
    if (!faults) return;
    const std::string name = LastSegment(letterUrl);
    std::string list = faults;
    std::size_t from = 0;
    while (from <= list.size()) {
        std::size_t to = list.find(',', from);
        if (to == std::string::npos) to = list.size();
        const std::string fault = list.substr(from, to - from);
        from = to + 1;
        const auto colon = fault.find(':');
        if (colon == std::string::npos || fault.substr(colon + 1) != name) continue;
        const std::string what = fault.substr(0, colon);
        if (what == "office-crash") std::raise(SIGKILL);
        if (what == "office-hang")
            for (;;) ::pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A parent that dies without closing our input (killed with its process group elsewhere, or
    // crashed while we convert) takes us with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 1;
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillmarks-pdf-worker INSTALL_DIR PROFILE_URL\n"
                             "The PDF converter of quillmarks3; not for use by hand.\n");
        return 1;
    }
    // The answers have standard output to themselves; the office prints its notes there too.
    answers = fdopen(::dup(STDOUT_FILENO), "w");
    if (!answers || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    // Headless: the desktop toolkits wait many seconds for a display or a session they may
    // never reach.
    ::setenv("SAL_USE_VCLPLUGIN", "svp", 1);

    LibreOfficeKit* office = lok_init_2(argv[1], argv[2]);
    if (!office) {
        Answer(std::string("error LibreOfficeKit cannot start from ") + argv[1] +
               " (on Debian: apt-get install libreoffice-writer-nogui)");
        return 1;
    }
    Answer("ready");

    std::string line;
    while (std::getline(std::cin, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            Answer("error a request without a PDF to write");
            continue;
        }
        const std::string letter = line.substr(0, tab), pdf = line.substr(tab + 1);
        ActOnTestFault(letter);
        LibreOfficeKitDocument* doc = office->pClass->documentLoad(office, letter.c_str());
        if (!doc) {
            Answer("error LibreOffice cannot open the letter: " + OfficeError(office));
            continue;
        }
        const int saved = doc->pClass->saveAs(doc, pdf.c_str(), "pdf", nullptr);
        doc->pClass->destroy(doc);
        Answer(saved ? std::string("ok") : "error LibreOffice cannot write the PDF: " + OfficeError(office));
    }
    // Nothing of the office is worth tearing down: its profile is a temporary folder that the
    // parent removes.
    std::fflush(answers);
    std::_Exit(0);
}
