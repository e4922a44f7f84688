/*
 * Builds the bytes of letters and attachments in memory: Word packages, a PDF page, a PNG logo and
 * plain text. ClinicLetterPackage turns a letter's text into document and style parts and zips
 * them with the logo, while LogoPng and PdfDocument write their formats directly. StoredLetter and
 * StoredAttachment are caches on top: each builds a file under a mutex at the first request and
 * returns a reference into a static map from which nothing is erased.
 */
#include "host/generate_letters.h"

#include "host/files.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <zlib.h>

namespace host {

namespace {

// The ampersand goes first, or the ampersands brought in by the other two replacements would be
// escaped again. Quotes are left as they are, so the result suits element text and not attribute
// values.
QByteArray Esc(const QString& text) {
    QString out = text;
    out.replace('&', QLatin1String("&amp;")).replace('<', QLatin1String("&lt;")).replace('>', QLatin1String("&gt;"));
    return out.toUtf8();
}

// The text is escaped, but props goes in as raw XML, so it must be well formed. The preserve
// attribute keeps leading and trailing spaces that Word would otherwise drop.
QByteArray Para(const QString& text, const QByteArray& props = {}) {
    return "<w:p>" + (props.isEmpty() ? QByteArray() : "<w:pPr>" + props + "</w:pPr>") +
           "<w:r><w:t xml:space=\"preserve\">" + Esc(text) + "</w:t></w:r></w:p>";
}

QByteArray Cell(const QString& text, bool bold) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"3600\" w:type=\"dxa\"/></w:tcPr><w:p><w:r>" +
           QByteArray(bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" + Esc(text) +
           "</w:t></w:r></w:p></w:tc>";
}

const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

}  // namespace

// Fills raw pixel rows first, then wraps them as PNG chunks: header, compressed data and end mark.
// A row takes 1 + 48 * 4 = 193 bytes, which makes 9264 for the picture.
QByteArray LogoPng() {
    // A blue roundel with a white cross, drawn pixel by pixel and written as an RGBA PNG with
    // zlib, so that the host needs no image library.
    constexpr int kSize = 48;
    QByteArray rows;
    for (int y = 0; y < kSize; ++y) {
        rows += '\0';  // no filter
        for (int x = 0; x < kSize; ++x) {
            // Measured from the centre at (24, 24). With radius 23 the disc reaches from pixel 1
            // to 47, so row and column 0 stay transparent.
            const int dx = x - 24, dy = y - 24;
            const bool inside = dx * dx + dy * dy <= 23 * 23;
            const bool cross = (std::abs(dx) < 5 && std::abs(dy) < 15) || (std::abs(dy) < 5 && std::abs(dx) < 15);
            // Holds red, green, blue and alpha from the top byte down, the order in which the loop
            // below emits them. The blue is the 1F5FA0 of the letter styles.
            const quint32 rgba = !inside ? 0x00000000u : cross ? 0xFFFFFFFFu : 0x1F5FA0FFu;
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((rgba >> shift) & 0xFF);
        }
    }
    auto u32 = [](QByteArray& to, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>((v >> shift) & 0xFF);
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length counts the data alone, while the CRC covers the type and the data, so those two
    // are joined before the checksum is taken.
    auto chunk = [&](const char* type, const QByteArray& data) {
        u32(png, static_cast<quint32>(data.size()));
        const QByteArray body = QByteArray(type, 4) + data;
        png += body;
        u32(png, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), body.size())));
    };
    QByteArray header;
    u32(header, kSize);
    u32(header, kSize);
    // The explicit length is needed because the first zero byte would otherwise end the string
    // after two characters.
    header += QByteArray("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
    chunk("IHDR", header);
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    QByteArray packed(static_cast<int>(packedSize), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
              static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION);
    // compress2 has put the real size into packedSize. The buffer was sized for the worst case,
    // and its unused tail must not go into the chunk.
    packed.resize(static_cast<int>(packedSize));
    chunk("IDAT", packed);
    chunk("IEND", QByteArray());
    return png;
}

// Joins the letter's body, wraps it as the main document part and zips it with the styles, the
// logo and the parts that tie them together. The style names and the rIdLogo reference used in the
// body must match the ids declared further down. The logo is 457200 units wide, half an inch at
// 914400 to the inch.
QByteArray ClinicLetterPackage(const ClinicLetterText& text) {
    QByteArray body;
    // The letterhead: the logo in line with the clinic's name, then its address.
    body += "<w:p><w:pPr><w:pStyle w:val=\"Letterhead\"/></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
            "<wp:extent cx=\"457200\" cy=\"457200\"/><wp:docPr id=\"1\" name=\"Logo\"/>"
            "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
            "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"logo.png\"/>"
            "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdLogo\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
            "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"457200\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
            "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"
            "<w:r><w:t xml:space=\"preserve\">  " + Esc(text.clinic) + "</w:t></w:r></w:p>";
    body += Para(text.address, "<w:pStyle w:val=\"LetterAddress\"/>");
    body += Para(text.heading, "<w:pStyle w:val=\"LetterHeading\"/>");
    for (const QString& p : text.paragraphs) body += Para(p);
    if (!text.results.empty()) {
        body += "<w:tbl><w:tblPr><w:tblW w:w=\"7200\" w:type=\"dxa\"/><w:tblBorders>";
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
            body += QByteArray("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"1F5FA0\"/>";
        // The two columns of 3600 add up to the table width of 7200 and match the width that Cell
        // writes, so change all three together.
        body += "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"3600\"/><w:gridCol w:w=\"3600\"/></w:tblGrid>";
        body += "<w:tr>" + Cell(QStringLiteral("Test"), true) + Cell(QStringLiteral("Result"), true) + "</w:tr>";
        for (const auto& [test, result] : text.results) body += "<w:tr>" + Cell(test, false) + Cell(result, false) + "</w:tr>";
        body += "</w:tbl>";
        body += Para(QString());
    }
    body += Para(QStringLiteral("Yours sincerely"));
    body += Para(text.signature);
    // Starting from a QByteArray is what makes the chain of + work, as two C strings cannot be
    // added. The page is A4 in twentieths of a point, with margins of 1134, about 2 cm.
    const QByteArray document =
        QByteArray(kXmlHead) +
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>" +
        body + "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
               "w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
    // Font sizes are in half points: 22 is 11 pt body text, 32 a 16 pt letterhead and 18 a 9 pt
    // address.
    const QByteArray styles =
        QByteArray(kXmlHead) +
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
        "<w:pPr><w:spacing w:after=\"120\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Carlito\" w:hAnsi=\"Carlito\"/><w:sz w:val=\"22\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Letterhead\"><w:name w:val=\"Letterhead\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:b/><w:color w:val=\"1F5FA0\"/><w:sz w:val=\"32\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"LetterAddress\"><w:name w:val=\"Letter Address\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"8\" w:space=\"4\" w:color=\"1F5FA0\"/></w:pBdr></w:pPr>"
        "<w:rPr><w:color w:val=\"595959\"/><w:sz w:val=\"18\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"LetterHeading\"><w:name w:val=\"Letter Heading\"/><w:basedOn w:val=\"Normal\"/>"
        "<w:rPr><w:b/></w:rPr></w:style></w:styles>";
    static const QByteArray logo = LogoPng();
    // Part names have to agree in the content types, the relationship targets and the entries
    // themselves. Targets are relative to the folder of the part they belong to, so media/logo.png
    // means word/media/logo.png.
    return ZipPackage({
        {"[Content_Types].xml",
         QByteArray(kXmlHead) +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Default Extension=\"png\" ContentType=\"image/png\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
             "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
             "</Types>"},
        {"_rels/.rels", QByteArray(kXmlHead) +
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" + kRel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/_rels/document.xml.rels",
         QByteArray(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rIdStyles\" Type=\"" + kRel + "styles\" Target=\"styles.xml\"/>"
                                "<Relationship Id=\"rIdLogo\" Type=\"" + kRel + "image\" Target=\"media/logo.png\"/></Relationships>"},
        {"word/document.xml", document},
        {"word/styles.xml", styles},
        {"word/media/logo.png", logo},
    });
}

QByteArray PdfDocument(const QString& line) {
    // One A4 page with one line of Helvetica; the cross-reference offsets are counted as built.
    QByteArray text = line.toLatin1();
    // The backslash goes first, or those added before the brackets would be doubled. An unescaped
    // bracket could end the PDF string early.
    text.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
    const QByteArray content = "BT /F1 14 Tf 72 770 Td (" + text + ") Tj ET";
    // Entry i becomes object i + 1, and references such as 3 0 R depend on that order. The Length
    // counts the content bytes without the line break before endstream.
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<int> offsets;
    for (int i = 0; i < 5; ++i) {
        // Taken before the object is appended, so it marks the object's first byte; the first one
        // is 9, just past the header line.
        offsets.push_back(static_cast<int>(pdf.size()));
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = static_cast<int>(pdf.size());
    // Six entries: the free entry 0 and the five objects. Each must be exactly 20 bytes long,
    // which the space before the line break makes up, and the first object's line starts with
    // 0000000009.
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (int off : offsets) pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

const QByteArray& StoredLetter(int kind) {
    static std::mutex lock;
    static std::map<int, QByteArray> built;
    // Held while building too, so two threads asking for the same letter cannot build it twice.
    // The returned reference outlives the lock because std::map does not move its elements when
    // others are added.
    std::lock_guard<std::mutex> guard(lock);
    auto it = built.find(kind);
    if (it != built.end()) return it->second;
    // The last two letters have an empty results list and so come out without a table.
    static const ClinicLetterText kinds[] = {
        {"Cardiology Clinic", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT", "Cardiology clinic letter",
         {"Reviewed in clinic today.", "No change to treatment; routine follow-up in twelve months."},
         {{"Blood pressure", "138/84 mmHg"}, {"Pulse", "68 regular"}}, "Dr R Okonjo, Consultant Cardiologist"},
        {"Acute Medical Unit", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT", "Discharge summary",
         {"Admitted with chest pain; troponin negative on two occasions.", "Discharged home the next morning."},
         {{"Troponin", "<5 ng/L"}, {"ECG", "Sinus rhythm"}}, "Dr A Fenwick, Foundation Doctor"},
        {"Radiology Department", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT", "Radiology report",
         {"Chest X-ray: no acute abnormality."}, {}, "Dr S Byrne, Consultant Radiologist"},
        {"Dermatology Clinic", "Riverside Community Hospital, Quay Street, Millbrook MB3 2LP", "Dermatology clinic letter",
         {"Seborrhoeic keratosis on the back; reassured.", "No follow-up needed."}, {}, "Dr M Laing, Dermatologist"},
    };
    // Folds other numbers, negative ones included, into 0 to 3: 5 gives 1, and -1 gives -1 + 4 =
    // 3.
    return built[kind] = ClinicLetterPackage(kinds[((kind % 4) + 4) % 4]);
}

// Cached in the same way as the letters, with the extension as the key. The match is exact, so txt
// and anything not named below, PDF in capitals included, get the plain text.
const QByteArray& StoredAttachment(const QString& extension) {
    static std::mutex lock;
    static std::map<QString, QByteArray> built;
    std::lock_guard<std::mutex> guard(lock);
    auto it = built.find(extension);
    if (it != built.end()) return it->second;
    QByteArray bytes;
    if (extension == QLatin1String("pdf")) bytes = PdfDocument(QStringLiteral("ECG tracing: sinus rhythm, rate 72"));
    else if (extension == QLatin1String("png")) bytes = LogoPng();
    else if (extension == QLatin1String("docx"))
        bytes = ClinicLetterPackage({"Physiotherapy Service", "Millbrook Health Centre, Station Road, Millbrook MB2 6AA",
                                     "Referral acknowledgement", {"Your referral has been received and triaged as routine."},
                                     {}, "Physiotherapy Admin Team"});
    else bytes = QByteArray("Dear Doctor,\r\nPlease could I have my test results.\r\n");
    return built[extension] = bytes;
}

}  // namespace host
