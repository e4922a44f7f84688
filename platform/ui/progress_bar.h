#pragma once
// Progress of a long job on standard error: a bar redrawn in place on a terminal (done/total,
// rate, time left), plain lines at every tenth of the way otherwise, so logs stay readable.
#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace ui {

class ProgressBar {
public:
    // label: what is counted ("patients"); out: where to draw; terminal: draw in place (default:
    // whether out is a terminal).
    ProgressBar(QString label, long long total, FILE* out = stderr);
    ProgressBar(QString label, long long total, FILE* out, bool terminal);
    ~ProgressBar();

    void Update(long long done);
    void Finish();
    // Clears the bar from its line so that a message can be printed there; the next update
    // draws it again below the message.
    void Interrupt();  // the final state, and a line end on a terminal

    // The text of one state, for the terminal form: "[####      ] 400/1000 patients  120/s  0:05 left".
    static QString Line(const QString& label, long long done, long long total, double seconds, int width = 30);

private:
    void Draw(bool final);

    QString label_;
    long long total_;
    FILE* out_;
    bool terminal_;
    long long done_ = 0;
    int lastTenth_ = -1;
    qint64 lastDrawMs_ = -1;
    bool finished_ = false;
    QElapsedTimer clock_;
};

}  // namespace ui
