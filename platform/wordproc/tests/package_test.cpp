// The package: what round-trips unchanged, bad inputs, and saving safely.
#include "docx_builder.h"
#include "letters.h"
#include "platform/core/save_file.h"
#include "platform/wordproc/model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <zip.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wptest;
using namespace wordproc;

namespace {

class WpPackageTest : public WordprocTest {
protected:
    Parts richParts() {
        Parts p = basicDocx(para("Hello ") + para("Patient.name", "FF0000") + "<w:sectPr/>",
                            R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)",
                            R"(<w:zoom w:percent="100"/>)");
        // Parts the layer never parses, and one it parses but should not rewrite.
        p["word/vbaProject.bin"] = std::string("\xD0\xCF\x11\xE0 binary \0 macro", 22);
        p["word/media/image1.png"] = std::string("\x89PNG\r\n\x1a\n", 8);
        p["customXml/item1.xml"] = "<root  attr='x' >\n  <child/>\n</root>";
        p["word/numbering.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n<w:numbering " + kNs + "/>";
        return p;
    }
};

TEST_F(WpPackageTest, OpenAndSaveWithoutEditsKeepsEveryPartByteForByte) {
    const Parts in = richParts();
    Document& doc = open(in);
    EXPECT_EQ(doc.ProtectionType(), wdNoProtection);  // parses settings.xml without changing it
    doc.Content().Text();                             // parses the main part and styles
    doc.SaveAs(path("same.docx"));
    EXPECT_EQ(readZip(path("same.docx")), in);
}

// Parts nobody changed are copied still compressed; one whose data no longer matches its CRC
// is found before anything is written, whether or not the document read it, and the save fails
// rather than pass it on (an old file at the target stays as it was). So it is when the same
// package, undamaged, was saved before in the process (which remembers entries it checked).
TEST_F(WpPackageTest, ADamagedEntryStopsTheSaveBeforeAnythingIsWritten) {
    for (const char* entry : {"customXml/item1.xml", "word/media/image1.png", "word/styles.xml"}) {
        SCOPED_TRACE(entry);
        writeZip(path("t.docx"), richParts());
        {
            wordproc::Application app;
            app.Documents().Open(path("t.docx")).SaveAs(path("good.docx"));
        }
        damageEntry(path("t.docx"), entry);
        writeZip(path("old.docx"), richParts());
        const Parts old = readZip(path("old.docx"));
        wordproc::Application app;
        Document& doc = app.Documents().Open(path("t.docx"));
        try {
            doc.Content().InsertAfter("more");  // reads the styles
        } catch (const wordproc::Error& e) {
            EXPECT_EQ(e.number(), kErrBadFile);
        }
        for (const char* target : {"new.docx", "old.docx"}) {
            try {
                doc.SaveAs(path(target));
                ADD_FAILURE() << "saved " << target;
            } catch (const wordproc::Error& e) {
                EXPECT_EQ(e.number(), kErrBadFile);
                EXPECT_TRUE(e.description().contains(QLatin1String(entry))) << e.description().toStdString();
            }
        }
        EXPECT_FALSE(QFile::exists(path("new.docx")));
        EXPECT_EQ(readZip(path("old.docx")), old);
    }
}

TEST_F(WpPackageTest, AnEditRewritesOnlyTheEditedPart) {
    const Parts in = richParts();
    Document& doc = open(in);
    app.Selection().Find().Font().SetColor(255);
    app.Selection().Find().SetFormat(true);
    ASSERT_TRUE(app.Selection().Find().Execute());
    app.Selection().SetText("Ann");
    app.Selection().Font().SetColor(0);
    doc.SaveAs(path("edited.docx"));
    const Parts out = readZip(path("edited.docx"));
    ASSERT_EQ(out.size(), in.size());
    for (const auto& [name, data] : in) {
        if (name == "word/document.xml") {
            EXPECT_NE(out.at(name), data);
            EXPECT_NE(out.at(name).find(">Ann<"), std::string::npos);
            EXPECT_EQ(out.at(name).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
        } else {
            EXPECT_EQ(out.at(name), data) << name;
        }
    }
    // The source file was not touched.
    EXPECT_EQ(readZip(path("t.docx")), in);
}

struct BadInput {
    const char* name;
    int number;
    const char* says;
};

class WpBadInputs : public WpPackageTest, public ::testing::WithParamInterface<BadInput> {};

// Sets a field of an entry's local header (at localAt) and its central directory record (at
// centralAt) alike, as a hostile or damaged package would have it.
void setField(const QString& file, const std::string& entry, int localAt, int centralAt, int width, quint32 value) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    auto u16 = [&](qsizetype at) { return quint16(uchar(bytes[at])) | quint16(uchar(bytes[at + 1])) << 8; };
    int patched = 0;
    for (qsizetype at = 0; at + 46 <= bytes.size(); ++at) {
        const bool local = bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4);
        const bool central = bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4);
        if (!local && !central) continue;
        const qsizetype nameAt = at + (local ? 30 : 46);
        if (bytes.mid(nameAt, u16(at + (local ? 26 : 28))) != QByteArray::fromStdString(entry)) continue;
        const qsizetype fieldAt = at + (local ? localAt : centralAt);
        for (int i = 0; i < width; ++i) bytes[fieldAt + i] = char((value >> (8 * i)) & 0xFF);
        ++patched;
    }
    ASSERT_EQ(patched, 2) << entry;
    f.seek(0);
    f.write(bytes);
}

// Sets the uncompressed size an entry declares: the bytes inflate to what they always did.
void declareSize(const QString& file, const std::string& entry, quint32 size) { setField(file, entry, 22, 24, 4, size); }

TEST_P(WpBadInputs, FailWithAClearError) {
    const std::string which = GetParam().name;
    const QString file = path("bad.docx");
    if (which == "not_a_zip") {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some text, not a package");
    } else if (which == "no_main_part") {
        Parts p = basicDocx(para("x"));
        p.erase("word/document.xml");
        writeZip(file, p);
    } else if (which == "no_relationships") {
        Parts p = basicDocx(para("x"));
        p.erase("_rels/.rels");
        writeZip(file, p);
    } else if (which == "malformed_xml") {
        Parts p = basicDocx(para("x"));
        p["word/document.xml"] = "<w:document><w:body><w:p></w:body>";
        writeZip(file, p);
    } else if (which == "encrypted") {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        ole.append(QByteArray(504, '\0'));
        for (char c : std::string("EncryptedPackage")) ole.append(c).append('\0');
        f.write(ole);
    } else if (which == "too_deep") {
        std::string deep;
        for (int i = 0; i < 5000; ++i) deep += "<w:hyperlink>";
        for (int i = 0; i < 5000; ++i) deep += "</w:hyperlink>";
        writeZip(file, basicDocx("<w:p>" + deep + "</w:p>"));
    } else if (which == "element_bomb") {
        // A few kilobytes zipped, millions of empty paragraphs once parsed.
        std::string many;
        for (int i = 0; i < 2500000; ++i) many += "<w:p/>";
        writeZip(file, basicDocx(many));
    } else if (which == "duplicate_entry") {
        // Two main parts: libzip will not add one name twice, so the second is renamed in the
        // bytes afterwards (the name is in the local header and the central directory alike).
        Parts p = basicDocx(para("first copy"));
        p["word/document.xmX"] = document(para("second copy"));
        writeZip(file, p);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        bytes.replace("word/document.xmX", "word/document.xml");
        f.seek(0);
        f.write(bytes);
    } else if (which == "missing_file") {
        // nothing written
    } else if (which == "zip_bomb") {
        // An entry that says it inflates to 300 MiB is refused before a byte of it is read.
        Parts p = basicDocx(para("x"));
        p["word/media/huge.bin"] = std::string(4096, '\0');
        writeZip(file, p);
        declareSize(file, "word/media/huge.bin", 300u * 1024 * 1024);
    } else if (which == "lying_size") {
        // The main part says it is 40 bytes and inflates to far more: reading stops at the claim.
        writeZip(file, basicDocx(para(std::string(100000, 'x'))));
        declareSize(file, "word/document.xml", 40);
    } else if (which == "declared_total") {
        // Each entry under the limit of one, together over the limit of a package.
        Parts p = basicDocx(para("x"));
        for (int i = 0; i < 5; ++i) p["word/media/part" + std::to_string(i) + ".bin"] = "small";
        writeZip(file, p);
        for (int i = 0; i < 5; ++i) declareSize(file, "word/media/part" + std::to_string(i) + ".bin", 250u * 1024 * 1024);
    } else if (which == "encrypted_entry") {
        writeZip(file, basicDocx(para("x")));
        setField(file, "word/document.xml", 6, 8, 2, 1);  // general purpose flag 0
    } else if (which == "unknown_method") {
        writeZip(file, basicDocx(para("x")));
        setField(file, "word/document.xml", 8, 10, 2, 12);  // bzip2
    } else if (which == "bad_crc") {
        writeZip(file, basicDocx(para("x")));
        setField(file, "word/document.xml", 14, 16, 4, 0x12345678);
    } else if (which == "xml_too_large") {
        // 65 MiB of a comment in the main part: a small file, a model too large to build.
        writeZip(file, basicDocx(para("x") + "<!--" + std::string(65u * 1024 * 1024, ' ') + "-->"));
    }
    try {
        app.Documents().Open(file);
        FAIL() << "expected an error";
    } catch (const wordproc::Error& e) {
        EXPECT_EQ(e.number(), GetParam().number);
        EXPECT_TRUE(e.description().contains(GetParam().says, Qt::CaseInsensitive)) << e.description().toStdString();
    }
    EXPECT_EQ(app.Documents().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WpBadInputs,
                         ::testing::Values(BadInput{"not_a_zip", kErrBadFile, "not a zip"},
                                           BadInput{"no_main_part", kErrBadFile, "no main document part"},
                                           BadInput{"no_relationships", kErrBadFile, "no main document part"},
                                           BadInput{"malformed_xml", kErrBadFile, "not well-formed"},
                                           BadInput{"encrypted", kErrEncrypted, "encrypted"},
                                           BadInput{"missing_file", kErrFileNotFound, "could not be found"},
                                           BadInput{"too_deep", kErrBadFile, "nested too deeply"},
                                           BadInput{"zip_bomb", kErrBadFile, "huge.bin is too large (314572800 bytes)"},
                                           BadInput{"lying_size", kErrBadFile, "document.xml inflates beyond its declared size"},
                                           BadInput{"declared_total", kErrBadFile, "its entries would inflate to"},
                                           BadInput{"xml_too_large", kErrBadFile, "more than 67108864 bytes"},
                                           BadInput{"element_bomb", kErrBadFile, "too large for a document"},
                                           BadInput{"duplicate_entry", kErrBadFile, "word/document.xml more than once"},
                                           BadInput{"encrypted_entry", kErrEncrypted, "is encrypted"},
                                           BadInput{"unknown_method", kErrBadFile, "document.xml is compressed in a way this program cannot read"},
                                           BadInput{"bad_crc", kErrBadFile, "word/document.xml is damaged"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A part of over a megabyte is compressed while it is written out; what it reads back as is the
// edited text, whole, in a package other readers accept.
TEST_F(WpPackageTest, ALargeEditedPartReadsBackWhole) {
    std::string body;
    for (int i = 0; i < 12000; ++i) body += para("Line " + std::to_string(i) + " of a long letter, with room for a Quillmark.");
    Document& doc = open(basicDocx(body + para("Patient.name", "FF0000") + "<w:sectPr/>"));
    const QString before = doc.Content().Text();
    const int at = before.indexOf(QStringLiteral("Patient.name"));
    doc.Range(at, at + 12).SetText(QStringLiteral("Ann Smith"));
    doc.SaveAs(path("large.docx"));
    const Parts out = readZip(path("large.docx"));
    ASSERT_GT(out.at("word/document.xml").size(), 1024u * 1024u);
    wordproc::Application other;
    QString expected = before;
    expected.replace(QStringLiteral("Patient.name"), QStringLiteral("Ann Smith"));
    EXPECT_EQ(other.Documents().Open(path("large.docx")).Content().Text(), expected);
    const QStringList lines = checkPackage(path("large.docx"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("OK"));
}

// Parts nobody changed go into the saved package with their compressed bytes as they were (same
// method, size and checksum), even when the file they came from is gone by then.
TEST_F(WpPackageTest, UntouchedPartsAreCopiedStillCompressed) {
    Parts in = richParts();
    in["word/styles.xml"] += std::string(4000, ' ');  // something a different level would pack differently
    Document& doc = open(in);
    doc.Range(0, 5).SetText(QStringLiteral("Goodbye"));
    ASSERT_TRUE(QFile::remove(path("t.docx")));  // the save must not need it
    writeZip(path("source.docx"), in);           // the same entries, for comparison
    doc.SaveAs(path("out.docx"));
    int err = 0;
    zip_t* a = zip_open(QFile::encodeName(path("source.docx")).constData(), ZIP_RDONLY, &err);
    zip_t* b = zip_open(QFile::encodeName(path("out.docx")).constData(), ZIP_RDONLY, &err);
    ASSERT_TRUE(a && b);
    const zip_int64_t n = zip_get_num_entries(b, 0);
    ASSERT_EQ(n, zip_get_num_entries(a, 0));
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t sb, sa;
        ASSERT_EQ(zip_stat_index(b, i, 0, &sb), 0);
        ASSERT_EQ(zip_stat(a, sb.name, 0, &sa), 0) << sb.name;
        if (std::string(sb.name) == "word/document.xml") {
            EXPECT_NE(sb.crc, sa.crc);
            continue;
        }
        EXPECT_EQ(sb.crc, sa.crc) << sb.name;
        EXPECT_EQ(sb.comp_size, sa.comp_size) << sb.name;
        EXPECT_EQ(sb.comp_method, sa.comp_method) << sb.name;
    }
    zip_discard(a);
    zip_discard(b);
    const Parts out = readZip(path("out.docx"));
    EXPECT_NE(out.at("word/document.xml").find(">Goodbye<"), std::string::npos);
    EXPECT_EQ(out.at("word/styles.xml"), in.at("word/styles.xml"));
}

TEST_F(WpPackageTest, AFailedSaveLeavesNoFileAndKeepsTheOldOne) {
    Document& doc = open(richParts());
    doc.Content().InsertAfter("more");
    // The target is a folder: the final rename fails.
    QDir(dir.path()).mkdir("taken.docx");
    EXPECT_THROW(doc.SaveAs(path("taken.docx")), wordproc::Error);
    EXPECT_THROW(doc.SaveAs(path("no/such/folder/x.docx")), wordproc::Error);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"t.docx"}) << left.join(",").toStdString();
    EXPECT_TRUE(QFileInfo(path("taken.docx")).isDir());
    // Saving over an existing file replaces it whole.
    doc.SaveAs(path("t2.docx"));
    doc.Content().InsertAfter("again");
    doc.Save();
    wordproc::Application other;
    EXPECT_EQ(other.Documents().Open(path("t2.docx")).Content().Text(), "Hello \rPatient.namemoreagain\r");
}

// Both ways a save can take: unnamed files, and the named temporary of file systems without them.
class WpSaveTest : public WpPackageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { platform::ForceNamedTemporaryFile(GetParam()); }
    void TearDown() override { platform::ForceNamedTemporaryFile(false); }

    mode_t modeOf(const QString& name) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0) << name.toStdString();
        return st.st_mode & 07777;
    }
    QStringList filesLeft() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Runs a save in a child process, so that a signal or a resource limit ends only the child;
    // answers how the child ended (its wait status).
    int saveInChild(const std::function<void()>& prepare) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            prepare();
            try {
                wordproc::Application app;
                Document& doc = app.Documents().Open(path("t.docx"));
                doc.Content().InsertAfter("more");
                doc.SaveAs(path("t.docx"));
            } catch (const wordproc::Error&) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

// A practice shares its template folder: a new file is as readable as the user's umask says,
// and a file saved over keeps the mode it had, whatever the umask.
TEST_P(WpSaveTest, NewFilesFollowTheUmaskAndSavedOverFilesKeepTheirMode) {
    const struct {
        mode_t umask;
        int existingMode;  // -1: no file there yet
        mode_t expected;
    } cases[] = {
        {022, -1, 0644}, {077, -1, 0600}, {002, -1, 0664}, {077, 0644, 0644}, {022, 0640, 0640}, {022, 0600, 0600},
    };
    Document& doc = open(richParts());
    for (const auto& c : cases) {
        const QString name = QStringLiteral("mode-%1-%2.docx").arg(c.umask, 0, 8).arg(c.existingMode, 0, 8);
        const QByteArray target = QFile::encodeName(path(name));
        if (c.existingMode >= 0) {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ::chmod(target.constData(), static_cast<mode_t>(c.existingMode));
        }
        const mode_t old = ::umask(c.umask);
        doc.SaveAs(path(name));
        ::umask(old);
        EXPECT_EQ(modeOf(name), c.expected) << name.toStdString();
    }
}

// A symbolic link planted at the name is replaced by the saved file: the file it points to is
// neither written nor made (a dangling link), and lends the save no mode.
TEST_P(WpSaveTest, ALinkAtTheTargetIsReplacedNeverFollowed) {
    Document& doc = open(richParts());
    QFile victim(path("victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("victim");
    victim.close();
    ::chmod(QFile::encodeName(path("victim.txt")).constData(), 0606);
    ASSERT_TRUE(QFile::link(path("victim.txt"), path("linked.docx")));
    ASSERT_TRUE(QFile::link(path("made-by-link.txt"), path("dangling.docx")));
    const mode_t old = ::umask(022);
    for (const char* name : {"linked.docx", "dangling.docx"}) {
        doc.SaveAs(path(name));
        EXPECT_FALSE(QFileInfo(path(name)).isSymLink()) << name;
        EXPECT_EQ(modeOf(name), 0644u) << name;
        EXPECT_NO_THROW(readZip(path(name)).at("word/document.xml")) << name;
    }
    ::umask(old);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "victim");
    EXPECT_EQ(modeOf("victim.txt"), 0606u);
    EXPECT_FALSE(QFile::exists(path("made-by-link.txt")));
}

// A save that cannot finish, for whatever reason, leaves the old letter as it was and no
// temporary file: a full disk (here a file size limit), or a signal while the temporary exists.
TEST_P(WpSaveTest, ASaveCutShortLeavesTheOldFileAndNothingElse) {
    open(richParts());
    const std::string before = readZip(path("t.docx")).at("word/document.xml");

    const int full = saveInChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{256, 256};
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 3) << "status " << full;
    EXPECT_EQ(filesLeft(), QStringList{"t.docx"}) << filesLeft().join(",").toStdString();
    EXPECT_EQ(readZip(path("t.docx")).at("word/document.xml"), before);

    if (GetParam()) {
        const int killed = saveInChild([] {
            platform::ForceNamedTemporaryFile(true, [] { ::raise(SIGTERM); });
        });
        EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGTERM) << "status " << killed;
        EXPECT_EQ(filesLeft(), QStringList{"t.docx"}) << filesLeft().join(",").toStdString();
        EXPECT_EQ(readZip(path("t.docx")).at("word/document.xml"), before);
    }

    // And the same save, unhindered, goes through.
    EXPECT_EQ(saveInChild([] {}), 0);
    EXPECT_NE(readZip(path("t.docx")).at("word/document.xml"), before);
    EXPECT_EQ(filesLeft(), QStringList{"t.docx"});
}

INSTANTIATE_TEST_SUITE_P(BothWays, WpSaveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NamedTemporary" : "UnnamedFile"; });

}  // namespace
