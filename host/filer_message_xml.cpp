// The quillmarks-xsd plugin: a nelvia_filer message parsed and validated against
// NelviaFiler.xsd by libxml2, and read into a FilingMessage.
#include "host/filer_message.h"
#include "host/nelvia_filer_xsd.h"
#include "platform/core/plugin.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <memory>

namespace hostcom {

namespace {

// The schema, parsed once; validation contexts are made per message.
xmlSchemaPtr Schema() {
    // The lambda runs on the first call only and its result is kept for the life of the process.
    // That includes a null from a failed parse: it is not tried again, and Valid then answers
    // every message with the same schema fault.
    static xmlSchemaPtr schema = [] {
        const char* xsd = kNelviaFilerXsd;
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(xsd, static_cast<int>(std::strlen(xsd)));
        xmlSchemaPtr s = parser ? xmlSchemaParse(parser) : nullptr;
        if (parser) xmlSchemaFreeParserCtxt(parser);
        return s;
    }();
    return schema;
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

void CollectError(void* faults, xmlErrorPtr error) {
    if (!error) return;
    QString message = QString::fromUtf8(error->message ? error->message : "unknown fault").trimmed();
    static_cast<QStringList*>(faults)->append(QStringLiteral("line %1: %2").arg(error->line).arg(message));
}

// Parses without the network and without expanding entities from outside the message.
DocPtr Parse(const QByteArray& bytes, QStringList& faults) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        faults << QStringLiteral("out of memory");
        return nullptr;
    }
    DocPtr doc(xmlCtxtReadMemory(ctxt, bytes.constData(), static_cast<int>(bytes.size()), "nelvia_filer.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        // The error belongs to the context, so it has to be turned into text before the context is
        // freed. Only the last error is reported here, while validation lists its faults one by
        // one.
        xmlErrorPtr e = xmlCtxtGetLastError(ctxt);
        faults << QStringLiteral("line %1: %2")
                      .arg(e ? e->line : 0)
                      .arg(QString::fromUtf8(e && e->message ? e->message : "not well-formed").trimmed());
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

bool Valid(xmlDoc* doc, QStringList& faults) {
    xmlSchemaPtr schema = Schema();
    if (!schema) {
        faults << QStringLiteral("the host's message schema NelviaFiler.xsd cannot be read");
        return false;
    }
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(v, CollectError, &faults);
    const int rc = xmlSchemaValidateDoc(v, doc);
    xmlSchemaFreeValidCtxt(v);
    // A nonzero result covers internal failures as well as broken rules, and those may not reach
    // CollectError. The general fault keeps a refusal from coming back with an empty list.
    if (rc != 0 && faults.isEmpty()) faults << QStringLiteral("the message does not follow NelviaFiler.xsd");
    return rc == 0;
}

// Lists direct child elements in document order, leaving out the whitespace and comments between
// them. A null node gives an empty list, so lookups can be nested without checks:
// Child(Child(root, "patient"), "patient_id") is null if either level is absent.
std::vector<xmlNode*> Children(xmlNode* node, const char* name = nullptr) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (!name || xmlStrcmp(c->name, BAD_CAST name) == 0)) out.push_back(c);
    return out;
}

xmlNode* Child(xmlNode* node, const char* name) {
    const auto c = Children(node, name);
    return c.empty() ? nullptr : c.front();
}

// A missing element gives a null QString, an empty element an empty one that is not null. The
// content is a fresh allocation that must go back through xmlFree.
QString Text(xmlNode* node) {
    if (!node) return QString();
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// Expects a validated tree and a newly made `read`: entries are appended, and the consultation is
// left alone when the message has none.
void Read(xmlNode* root, FilingMessage& read) {
    read.patientId = Text(Child(Child(root, "patient"), "patient_id"));
    for (xmlNode* d : Children(root, "data")) {
        FilingEntry e;
        e.process = Text(Child(d, "process")) == QLatin1String("Y");
        e.readCode = Text(Child(d, "read_code")).trimmed();
        // Attributes are name and value pairs. One that is absent leaves its optional unset, a
        // repeated name keeps the last value, and an unlisted name is passed over.
        for (xmlNode* a : Children(d, "attribute")) {
            const QString name = Text(Child(a, "name"));
            const QString value = Text(Child(a, "value"));
            if (name == QLatin1String("NUM_RESULT")) e.numResult = value;
            else if (name == QLatin1String("NUMERIC1")) e.numeric1 = value;
            else if (name == QLatin1String("READ_CODE2")) e.readCode2 = value.trimmed();
            else if (name == QLatin1String("TEXT")) e.text = value;
            else if (name == QLatin1String("PRIORITY")) e.priority = value;
        }
        read.entries.push_back(e);
    }
    if (xmlNode* header = Child(root, "consultation")) {
        read.consultation = FilingConsultation{Text(Child(Child(header, "clinician"), "staff_id")),
                                               Text(Child(header, "date")), Text(Child(header, "start_time")),
                                               Text(Child(header, "end_time")), Text(Child(header, "type"))};
    }
    // Looks only at direct children of the root, so the clinician inside the consultation element
    // is not picked up here.
    read.clinicianId = Text(Child(Child(root, "clinician"), "staff_id"));
}

}  // namespace

}  // namespace hostcom

// True with `read` filled when `message` is a valid message, else false with `faults`.
QM_PLUGIN_EXPORT bool qm_xsd_read_filing_message(const QString* message, hostcom::FilingMessage* read,
                                                 QStringList* faults) {
    // `read` is touched only after both parsing and validation succeed; on false it is as the
    // caller passed it.
    hostcom::DocPtr doc = hostcom::Parse(message->toUtf8(), *faults);
    if (!doc || !hostcom::Valid(doc.get(), *faults)) return false;
    hostcom::Read(xmlDocGetRootElement(doc.get()), *read);
    return true;
}
