#pragma once
// The least a fill's open and save can cost, shared by limits_bench (in process) and
// limits_copy_through (the same work as a whole program).
#include <QLatin1String>
#include <QRegularExpression>

#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <vector>
#include <zip.h>

namespace qm::bench {

// The least a fill's open and save can cost: the parts a fill may change are parsed and written
// again, every other part is copied as it is stored.
inline void CopyThrough(const char* in, const char* out) {
    static const QRegularExpression edited(QStringLiteral("^word/(document|header\\d*|footer\\d*)\\.xml$"));
    int err = 0;
    zip_t* from = zip_open(in, ZIP_RDONLY, &err);
    zip_t* to = zip_open(out, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!from || !to) throw std::runtime_error("cannot open the packages");
    std::vector<std::string> kept;  // libzip reads the buffers when the package is closed
    const zip_int64_t n = zip_get_num_entries(from, 0);
    kept.reserve(static_cast<size_t>(n));
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(from, static_cast<zip_uint64_t>(i), 0);
        zip_source_t* src = nullptr;
        if (edited.match(QLatin1String(name)).hasMatch()) {
            zip_stat_t st;
            zip_stat_index(from, static_cast<zip_uint64_t>(i), 0, &st);
            std::string xml(st.size, '\0');
            zip_file_t* f = zip_fopen_index(from, static_cast<zip_uint64_t>(i), 0);
            zip_fread(f, xml.data(), st.size);
            zip_fclose(f);
            pugi::xml_document doc;
            doc.load_buffer_inplace(xml.data(), xml.size());
            struct Writer : pugi::xml_writer {
                std::string text;
                void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
            } writer;
            doc.save(writer, "", pugi::format_raw);
            kept.push_back(std::move(writer.text));
            src = zip_source_buffer(to, kept.back().data(), kept.back().size(), 0);
        } else {
            src = zip_source_zip(to, from, static_cast<zip_uint64_t>(i), 0, 0, -1);
        }
        const zip_int64_t at = zip_file_add(to, name, src, ZIP_FL_OVERWRITE);
        if (at >= 0 && !kept.empty() && src && edited.match(QLatin1String(name)).hasMatch())
            zip_set_file_compression(to, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(to) != 0) throw std::runtime_error("cannot write the package");
    zip_discard(from);
}

}  // namespace qm::bench
