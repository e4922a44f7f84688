// The registry file: syntax, value types and the reader's rules.
#include "platform/registry/registry.h"
#include "tests/common/scoped_env.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace registry;

namespace {

// Gives each test a temporary folder of its own and the path of a registry file in it. `dir_` must
// stay declared before `path_`, since members are initialised in declaration order and `path_` is
// built from the folder.
class RegistryFile : public ::testing::Test {
protected:
    // Writes the bytes unchanged and closes the file before the variable names it, so a lookup
    // finds it complete. The fatal assertion needs a function returning void, because it leaves
    // with a plain return.
    void Use(const QByteArray& content) {
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        registry_.Set(path_);
    }
    qmtest::ScopedEnv registry_{"QUILLMARKS_REGISTRY", nullptr};
    QTemporaryDir dir_;
    QString path_ = dir_.filePath("registry.reg");
};

TEST_F(RegistryFile, ReadsValuesByTheReadersRules) {
    // The lengths sit on either side of the limit: 1023 characters still fit the reader's buffer,
    // 1024 do not and read as empty.
    const QByteArray longText(1023, 'x');
    const QByteArray tooLong(1024, 'y');
    // The dword is hexadecimal: 0x1e0 is 256 + 224 = 480. The hex(2) bytes are 16-bit characters,
    // low byte first, ending in a zero pair; in "Continued" the backslash joins the indented line,
    // so 41,00,42,00,00,00 reads as AB.
    Use("REGEDIT4\r\n"
        "; the host's settings\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\NelviaSystem]\r\n"
        "\"SystemInformationPath\"=\"C:\\\\Nelvia\\\\Data \\\"Main\\\"\"\r\n"
        "\"RegistrySequence\"=dword:000001e0\r\n"
        "\"SequenceText\"=\"480\"\r\n"
        "\"Blob\"=hex:01,02,03\r\n"
        "\"Expand\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
        "\"Multi\"=hex(7):41,00,00,00,00,00\r\n"
        "\"Long\"=\"" + longText + "\"\r\n"
        "\"TooLong\"=\"" + tooLong + "\"\r\n"
        "\"Continued\"=hex(2):41,00,\\\r\n"
        "  42,00,00,00\r\n"
        "@=\"default\"\r\n"
        "\r\n"
        "[HKLM\\Software\\Other]\r\n"
        "\"Gone\"=\"here\"\r\n"
        "\"Gone\"=-\r\n");
    const auto hklm = HKEY_LOCAL_MACHINE;
    const QString key = "Software\\NelviaSystem";
    struct Case {
        std::int64_t root;
        QString subkey;
        QString name;
        QString expected;
    };
    // The cast in the third row turns 0x80000002 into -2147483646, which must select the same root
    // as the unsigned handle.
    const Case cases[] = {
        {hklm, key, "SystemInformationPath", "C:\\Nelvia\\Data \"Main\""},
        {hklm, "SOFTWARE\\NELVIASYSTEM", "systeminformationpath", "C:\\Nelvia\\Data \"Main\""},
        {static_cast<std::int32_t>(0x80000002u), key, "RegistrySequence", "480"},  // the root as VB passes it
        {hklm, key, "RegistrySequence", "480"},
        {hklm, key, "SequenceText", "480"},
        {hklm, key, "Blob", ""},
        {hklm, key, "Expand", "%PATH%"},
        {hklm, key, "Multi", ""},
        {hklm, key, "Long", QString(longText)},
        {hklm, key, "TooLong", ""},
        {hklm, key, "Continued", "AB"},
        {hklm, key, "", "default"},
        {hklm, key, "Missing", ""},
        {hklm, "Software\\Other", "Gone", ""},
        {HKEY_CURRENT_USER, key, "SystemInformationPath", ""},
        {hklm, "Software\\Nowhere", "SystemInformationPath", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRegistryValue(c.root, c.subkey, c.name), c.expected) << c.name.toStdString();
}

TEST_F(RegistryFile, ReadsUnicodeExportsAndDeletedKeys) {
    const QString text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\NelviaSystem]\r\n"
        "\"SystemInformationPath\"=\"D:\\\\Nélvia\"\r\n"
        "\"Cut\"=hex(2):41,00,00,00,42,00,00,00\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Dropped\\Sub]\r\n\"V\"=\"1\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Dropped]\r\n";
    // FF FE marks UTF-16 with the low byte first. `utf16()` yields units in the machine's own byte
    // order, so mark and text agree on a little-endian host; each unit takes two bytes, hence
    // `size() * 2`.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    Use(bytes);
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath"), "D:\\Nélvia");
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "Cut"), "A");  // cut at the first zero
    // The file deletes only the parent key, so the empty result shows that its subkey went with
    // it.
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Dropped\\Sub", "V"), "");
}

// Values and keys are found through indexes: replacing, deleting and re-creating must keep every
// lookup pointing at the right entry.
TEST_F(RegistryFile, ReplacedDeletedAndRecreatedEntriesAreFound) {
    // In X, "a" replaces "A" and B is removed before C is added; X is then deleted with Y behind
    // it, and comes back in lower case holding D alone. In Z, B outlives the removal of A, so "b"
    // must replace its 2 with 7.
    Use("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
        "\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n\"a\"=\"3\"\r\n\"B\"=-\r\n\"C\"=\"4\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Y]\r\n\"E\"=\"6\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\X]\r\n"
        "[hklm\\software\\x]\r\n\"D\"=\"5\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Z]\r\n\"A\"=\"1\"\r\n\"B\"=\"2\"\r\n\"A\"=-\r\n\"b\"=\"7\"\r\n");
    const auto hklm = HKEY_LOCAL_MACHINE;
    const struct { const char* key; const char* name; const char* expected; } cases[] = {
        {"Software\\X", "A", ""}, {"Software\\X", "C", ""}, {"Software\\X", "D", "5"},
        {"Software\\Y", "E", "6"}, {"Software\\Z", "A", ""}, {"Software\\Z", "B", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRegistryValue(hklm, c.key, c.name), c.expected) << c.key << " " << c.name;
}

TEST_F(RegistryFile, MissingFileReadsEmpty) {
    registry_.Set(dir_.filePath("absent.reg"));
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath"), "");
}

TEST_F(RegistryFile, WrittenFileReadsBack) {
    RegFile reg;
    // The quotes and the backslash must be escaped on saving and restored on reading for this text
    // to come back unchanged.
    reg.SetString(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath", "/srv/nelvia \"data\"\\x");
    reg.SetDword(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "RegistrySequence", 460);
    // The key is spelled in lower case here, yet the value is read back below under the mixed-case
    // name.
    reg.SetString(HKEY_LOCAL_MACHINE, "software\\nelviasystem", "SharedDrivePath", "/srv/shared");
    ASSERT_TRUE(reg.Save(path_));
    registry_.Set(path_);
    EXPECT_TRUE(reg.Serialize().startsWith("REGEDIT4"));
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SystemInformationPath"), "/srv/nelvia \"data\"\\x");
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "RegistrySequence"), "460");
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SharedDrivePath"), "/srv/shared");
}

TEST_F(RegistryFile, SharedDrivePathsMapToTheirFolder) {
    RegFile reg;
    // The folder ends in a slash, yet the mapped paths must hold a single one between folder and
    // file.
    reg.SetString(HKEY_LOCAL_MACHINE, "Software\\NelviaSystem", "SharedDrivePath", "/srv/shared/");
    ASSERT_TRUE(reg.Save(path_));
    registry_.Set(path_);
    EXPECT_EQ(HostPath("P:\\WordProc\\ClinCorr\\a.cli"), "/srv/shared/WordProc/ClinCorr/a.cli");
    EXPECT_EQ(HostPath("p:\\{QM}a.doc"), "/srv/shared/{QM}a.doc");
    EXPECT_EQ(HostPath("C:\\Other\\b.doc"), "C:/Other/b.doc");
    registry_.Set(dir_.filePath("absent.reg"));
    EXPECT_EQ(HostPath("P:\\Attach\\c.pdf"), "P:/Attach/c.pdf");
}

}  // namespace
