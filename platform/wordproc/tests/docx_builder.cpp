/*
 * Makes small word processing packages for the tests and reads saved ones back. Text grows from
 * runs to paragraphs to a body, which is wrapped as the main part and joined by the styles,
 * settings, relationships and content types a package needs. The result is a map from part name to
 * content, so a test can add or replace parts before the map is written to disk as a zip. Reading
 * a zip gives the same kind of map, which lets input and output be compared part by part. Strings
 * are put into the XML unescaped, so callers must pass text that is already valid there.
 */
#include "docx_builder.h"

#include <QFile>
#include <stdexcept>
#include <zip.h>

namespace wptest {

// Attributes for a root element, covering the prefixes the test bodies use. w14 has to be declared
// because mc:Ignorable names it.
const char* const kNs =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:v="urn:schemas-microsoft-com:vml" xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" )"
    R"(mc:Ignorable="w14")";

// The body goes in as given, so section properties for the whole document must be the last thing
// in it.
std::string document(const std::string& body) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n<w:document " + kNs +
           "><w:body>" + body + "</w:body></w:document>";
}

// Ids in extraRels must differ from rIdS and rIdT, which are taken by the styles and settings
// parts.
Parts basicDocx(const std::string& body, const std::string& styles, const std::string& settings,
                const std::string& extraRels, const std::string& mainContentType) {
    Parts p;
    const std::string ct = mainContentType.empty()
                               ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
                               : mainContentType;
    // Only the three parts written below have a content type of their own. Parts a test adds, such
    // as header1.xml, fall under the general type for the xml extension.
    p["[Content_Types].xml"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType=")" + ct + R"("/>)"
        R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
        R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
        R"(</Types>)";
    p["_rels/.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)";
    p["word/_rels/document.xml.rels"] =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)" +
        extraRels + "</Relationships>";
    p["word/document.xml"] = document(body);
    p["word/styles.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<w:styles " + kNs +
                           ">" + styles + "</w:styles>";
    // The empty w:compat after the caller's settings gives tests a fixed neighbour for checking
    // where a new setting is inserted.
    p["word/settings.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<w:settings " +
                             kNs + ">" + settings + "<w:compat/></w:settings>";
    return p;
}

QString writeZip(const QString& path, const Parts& parts) {
    int err = 0;
    // Truncating drops the entries of an existing file, so a path can be reused without old parts
    // staying in the package.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("cannot create zip");
    for (const auto& [name, data] : parts) {
        // libzip reads the buffer only when the archive is closed, so each part gets a copy of its
        // own. The last argument of zip_source_buffer hands the copy over to be released with
        // free, hence malloc. The extra byte keeps the request above zero for an empty part.
        char* copy = static_cast<char*>(malloc(data.size() + 1));
        memcpy(copy, data.data(), data.size());
        zip_source_t* src = zip_source_buffer(za, copy, data.size(), 1);
        zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
    }
    // The file is actually written here, so this is where a full disk or an unwritable path shows
    // up.
    if (zip_close(za) != 0) throw std::runtime_error("cannot write zip");
    return path;
}

Parts readZip(const QString& path) {
    Parts out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!za) throw std::runtime_error("cannot open zip");
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        zip_file_t* f = zip_fopen_index(za, i, 0);
        // The size is the uncompressed one, so the string is made to its final length and filled
        // in place.
        std::string data(st.size, '\0');
        if (st.size) zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out[st.name] = data;
    }
    // Nothing was changed, so the archive is released without the writing step of zip_close.
    zip_discard(za);
    return out;
}

// Spoils one entry of a finished zip in place while its headers and the directory keep their
// values, so the archive still lists the entry but its data is wrong.
void damageEntry(const QString& path, const std::string& entry) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) throw std::runtime_error("cannot open zip");
    QByteArray bytes = f.readAll();
    // Reads a little-endian number by starting from its highest byte: 2A 01 gives 0x012A, or 298.
    const auto le = [&](qsizetype at, int width) {
        quint32 v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    // Local file headers: signature, ..., compressed size at 18, name and extra lengths at 26.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 4)) {
        const quint32 size = le(at + 18, 4), nameLength = le(at + 26, 2), extraLength = le(at + 28, 2);
        // An entry of size zero has no byte to change, so the search goes on and ends in the error
        // below if nothing else matches.
        if (bytes.mid(at + 30, nameLength).toStdString() != entry || size == 0) continue;
        // The data follows the 30 fixed bytes, the name and the extra field. For
        // "word/document.xml", 17 characters, no extra field and 100 bytes of data, the byte at 30
        // + 17 + 50 = 97 changes. XOR with a nonzero value cannot leave it the same, and the file
        // keeps its length.
        bytes[at + 30 + nameLength + extraLength + size / 2] ^= 0x55;
        f.seek(0);
        f.write(bytes);
        return;
    }
    throw std::runtime_error("no such entry with data: " + entry);
}

// Without a colour there are no run properties at all. xml:space keeps spaces at the ends, which
// runs such as "To " depend on.
std::string run(const std::string& text, const std::string& color) {
    std::string r = "<w:r>";
    if (!color.empty()) r += R"(<w:rPr><w:color w:val=")" + color + R"("/></w:rPr>)";
    return r + R"(<w:t xml:space="preserve">)" + text + "</w:t></w:r>";
}

std::string para(const std::string& text, const std::string& color) { return "<w:p>" + run(text, color) + "</w:p>"; }

// `rel` is the id of an image relationship, which the caller has to supply. The pic prefix is
// declared on the element itself because kNs does not include it.
std::string drawingRun(const std::string& id, const std::string& rel) {
    return R"(<w:r><w:drawing><wp:inline><wp:extent cx="9525" cy="9525"/><wp:docPr id=")" + id +
           R"(" name="Picture"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
           R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name="p"/>)"
           R"(<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=")" + rel +
           R"("/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>)";
}


}  // namespace wptest
