// The quillmarks-ole plugin: a packaged object's three streams written as an OLE compound file
// by libgsf. AddOLEObject (ole_objects.cpp) builds the streams; only this module links libgsf.
#include "platform/core/plugin.h"

#include <string>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>

// Writes the compound file of class `classId` (16 bytes) holding the streams \001Ole10Native,
// \001CompObj and \001Ole into `out`; false when libgsf fails.
QM_PLUGIN_EXPORT bool qm_ole_packaged_object(const unsigned char* classId, const std::string* native,
                                             const std::string* compObj, const std::string* oleStream,
                                             std::string* out) {
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    if (!ole) {
        g_object_unref(memory);
        return false;
    }
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), classId);
    bool ok = true;
    auto child = [&](const char* name, const std::string& bytes) {
        GsfOutput* s = gsf_outfile_new_child(ole, name, FALSE);
        ok = ok && s && gsf_output_write(s, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        if (s) {
            ok = gsf_output_close(s) && ok;
            g_object_unref(s);
        }
    };
    child("\001Ole10Native", *native);
    child("\001CompObj", *compObj);
    child("\001Ole", *oleStream);
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (ok) {
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        out->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(gsf_output_size(memory)));
    }
    g_object_unref(memory);  // closed with the compound file
    return ok;
}
