/*
 * Reports how far a job has come, as a bar redrawn in place or as separate lines, a form fixed at
 * construction. Update and Finish set the count and pass it to Draw, which limits output by time
 * on a terminal and by tenths elsewhere. On a terminal lastDrawMs_ also tells whether a bar is on
 * the screen: -1 means none, and Interrupt and the destructor rely on that.
 */
#include "platform/ui/progress_bar.h"

#include <algorithm>
#include <unistd.h>

namespace ui {

namespace {

QString Duration(double seconds) {
    // Rounds to whole seconds first, so 59.6 gives "1:00" and not "0:60"; 3725 gives "1:02:05".
    const long long s = static_cast<long long>(seconds + 0.5);
    if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

ProgressBar::ProgressBar(QString label, long long total, FILE* out)
    : ProgressBar(std::move(label), total, out, isatty(fileno(out)) != 0) {}

ProgressBar::ProgressBar(QString label, long long total, FILE* out, bool terminal)
    : label_(std::move(label)), total_(std::max(0LL, total)), out_(out), terminal_(terminal) {
    clock_.start();
}

ProgressBar::~ProgressBar() {
    // A job that ended early (an error) must not leave the cursor in the middle of a bar.
    if (terminal_ && !finished_ && lastDrawMs_ >= 0) std::fputc('\n', out_);
}

QString ProgressBar::Line(const QString& label, long long done, long long total, double seconds, int width) {
    // An empty job counts as complete, which also avoids dividing by zero. With 500 of 1000 and
    // width 30, 15 places are filled.
    const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(fraction * width);
    QString line = QStringLiteral("[%1%2] %3/%4 %5")
                       .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
                       .arg(done)
                       .arg(total)
                       .arg(label);
    // Both conditions keep the divisions below from a zero divisor. For example, 400 of 1000 in 4
    // seconds is 100/s, leaving 600 / 100 = "0:06".
    if (seconds > 0.05 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        line += QStringLiteral("  %1/s").arg(rate >= 10 ? QString::number(qRound64(rate)) : QString::number(rate, 'f', 1));
        if (done < total) line += QStringLiteral("  %1 left").arg(Duration(static_cast<double>(total - done) / rate));
        else line += QStringLiteral("  %1").arg(Duration(seconds));
    }
    return line;
}

void ProgressBar::Update(long long done) {
    done_ = std::clamp(done, 0LL, total_);
    Draw(false);
}

void ProgressBar::Finish() {
    if (finished_) return;
    done_ = total_;
    Draw(true);
    finished_ = true;
}

void ProgressBar::Interrupt() {
    if (!terminal_ || finished_ || lastDrawMs_ < 0) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    // With no bar on the line, the next Update draws at once without the 100 ms wait, and the
    // destructor adds no line end.
    lastDrawMs_ = -1;
}

void ProgressBar::Draw(bool final) {
    const qint64 now = clock_.elapsed();
    if (terminal_) {
        // A redraw costs a write; ten a second is smooth enough.
        if (!final && lastDrawMs_ >= 0 && now - lastDrawMs_ < 100) return;
        lastDrawMs_ = now;
        const QString line = Line(label_, done_, total_, now / 1000.0);
        std::fprintf(out_, "\r%s\033[K%s", line.toLocal8Bit().constData(), final ? "\n" : "");
        std::fflush(out_);
        return;
    }
    // 250 of 1000 is tenth 2 and prints as 20%. A tenth already printed is skipped, so Finish adds
    // nothing if Update has reached the total.
    const int tenth = total_ > 0 ? static_cast<int>(done_ * 10 / total_) : 10;
    if (tenth == lastTenth_ || (tenth == 0 && !final)) return;
    lastTenth_ = tenth;
    lastDrawMs_ = now;
    std::fprintf(out_, "%lld/%lld %s (%d%%)\n", done_, total_, label_.toLocal8Bit().constData(), tenth * 10);
    std::fflush(out_);
}

}  // namespace ui
