#pragma once
// Writes a plain .docx with a given number of red Quillmarks, for the scan benchmark. A small
// XML writer rather than the document layer, so the benchmark measures reading, not building.
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qm::bench {

inline void AddEntry(zip_t* zip, const char* name, const std::string& data) {
    // libzip reads the buffer at close time, so it needs its own copy.
    void* copy = std::malloc(data.size());
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(zip, copy, data.size(), 1);
    if (!src || zip_file_add(zip, name, src, ZIP_FL_OVERWRITE) < 0) {
        if (src) zip_source_free(src);
        throw std::runtime_error(std::string("cannot add ") + name);
    }
}

// Four Quillmarks a paragraph: two in one red run, one split over two runs, one alone.
inline std::string TemplateBody(int quillmarks) {
    const std::string red = "<w:rPr><w:color w:val=\"FF0000\"/></w:rPr>";
    std::string body;
    body.reserve(static_cast<size_t>(quillmarks) * 120);
    int left = quillmarks;
    for (int line = 1; left > 0; ++line) {
        body += "<w:p><w:r><w:t xml:space=\"preserve\">Line " + std::to_string(line) + ": </w:t></w:r>";
        if (left >= 2) {
            body += "<w:r>" + red + "<w:t>Patient.forename Patient.surname</w:t></w:r>";
            left -= 2;
        }
        if (left >= 1) {
            body += "<w:r><w:t xml:space=\"preserve\">, born </w:t></w:r><w:r>" + red +
                    "<w:t>Patient.</w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr>"
                    "<w:t>dob</w:t></w:r>";
            left -= 1;
        }
        if (left >= 1) {
            body += "<w:r><w:t xml:space=\"preserve\"> at </w:t></w:r><w:r>" + red +
                    "<w:t>Practice.name</w:t></w:r>";
            left -= 1;
        }
        body += "<w:r><w:t>.</w:t></w:r></w:p>";
    }
    return body;
}

// The same number of Quillmarks laid out three ways; a fill should cost about the same whichever.
enum class Layout {
    Paragraphs,  // one to a paragraph, each in a red run of its own
    Runs,        // all in one paragraph, each in a red run of its own between black words
    OneRun,      // all in one paragraph and in one red run, "Patient.surname Patient.surname ..."
};

inline std::string LayoutBody(int quillmarks, Layout layout) {
    const std::string redOpen = "<w:r><w:rPr><w:color w:val=\"FF0000\"/></w:rPr><w:t xml:space=\"preserve\">";
    const std::string red = redOpen + "Patient.surname</w:t></w:r>";
    const std::string black = "<w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>";
    std::string body;
    body.reserve(static_cast<size_t>(quillmarks) * 140);
    switch (layout) {
    case Layout::Paragraphs:
        for (int i = 0; i < quillmarks; ++i) body += "<w:p>" + black + red + "</w:p>";
        break;
    case Layout::Runs:
        body += "<w:p>";
        for (int i = 0; i < quillmarks; ++i) body += black + red;
        body += "</w:p>";
        break;
    case Layout::OneRun:
        body += "<w:p>" + black + redOpen;
        for (int i = 0; i < quillmarks; ++i) body += "Patient.surname ";
        body += "</w:t></w:r></w:p>";
        break;
    }
    return body;
}

inline void WriteTemplate(const std::string& path, int quillmarks, const std::string& givenBody = {}) {
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip) throw std::runtime_error("cannot create " + path);
    AddEntry(zip, "[Content_Types].xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    AddEntry(zip, "_rels/.rels",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    AddEntry(zip, "word/document.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                 (givenBody.empty() ? TemplateBody(quillmarks) : givenBody) +
                 "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>");
    if (zip_close(zip) < 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace qm::bench
