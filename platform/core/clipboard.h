#pragma once
// The clipboard the programs of this platform share: what one program's Copy leaves for
// another's Paste. As on a desktop there is one per process, reached through SystemClipboard().
// Besides text it can hold a chart copied from the spreadsheet, carried in the form a document
// package keeps a chart in: the chart part and the workbook embedded beside it.
#include <QString>
#include <QtGlobal>
#include <memory>
#include <string>

namespace platform {

struct ChartClip {
    std::string chartXml;   // a DrawingML chart part; relationship "rId1" of it is its workbook
    std::string workbook;   // the chart's data as an .xlsx package
    qint64 widthEmu = 0;    // the chart's size (English metric units, 12700 a point)
    qint64 heightEmu = 0;
    QString name;           // what the pasted object is called ("Chart")
};

class Clipboard {
public:
    void Clear() {
        text_.reset();
        chart_.reset();
        ++changes_;
    }
    void SetText(const QString& text) {
        Clear();
        text_ = std::make_unique<QString>(text);
    }
    void SetChart(ChartClip chart) {
        Clear();
        chart_ = std::make_unique<ChartClip>(std::move(chart));
    }
    // What the clipboard holds; null when it holds no text or no chart.
    const QString* Text() const { return text_.get(); }
    const ChartClip* Chart() const { return chart_.get(); }
    // Counts every change: a program that also keeps a richer form of what it put on the
    // clipboard knows by it whether that is still what the clipboard holds.
    quint64 Changes() const { return changes_; }

private:
    std::unique_ptr<QString> text_;
    std::unique_ptr<ChartClip> chart_;
    quint64 changes_ = 0;
};

inline Clipboard& SystemClipboard() {
    static Clipboard clipboard;
    return clipboard;
}

}  // namespace platform
