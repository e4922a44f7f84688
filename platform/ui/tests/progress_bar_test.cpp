/*
 * Checks the text a progress bar writes, both through the pure line formatter and through a whole
 * bar run into a memory stream. One helper drives the run: it builds the bar, feeds it counts,
 * finishes it and hands back the captured bytes. Terminal output is told apart by its carriage
 * returns and erase sequence, plain output by their absence. The stream's buffer is read only once
 * the stream is closed, so each capture ends the bar first, then the stream.
 */
#include "platform/ui/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The inner scope destroys the bar while its stream is still open. open_memstream settles buffer
// and size at a flush or close, so the text is copied after fclose, and the malloc'd buffer is
// then freed here.
std::string Drawn(bool terminal, long long total, const std::vector<long long>& steps) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    {
        ui::ProgressBar bar(QStringLiteral("patients"), total, out, terminal);
        for (long long s : steps) bar.Update(s);
        bar.Finish();
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(ProgressBar, LineShowsCountRateAndTimeLeft) {
    // 250 in 5.0 s is 50/s, so the remaining 750 need 15 s; a quarter of 10 cells is 2.5, drawn as
    // 2.
    EXPECT_EQ(ui::ProgressBar::Line(QStringLiteral("patients"), 250, 1000, 5.0, 10).toStdString(),
              "[##        ] 250/1000 patients  50/s  0:15 left");
    // A complete count shows the elapsed 2 s, without "left".
    EXPECT_EQ(ui::ProgressBar::Line(QStringLiteral("letters"), 3, 3, 2.0, 4).toStdString(), "[####] 3/3 letters  1.5/s  0:02");
    // Nothing to count is complete, not a division by zero.
    EXPECT_EQ(ui::ProgressBar::Line(QStringLiteral("x"), 0, 0, 0.0, 2).toStdString(), "[##] 0/0 x");
}

TEST(ProgressBar, PlainOutputIsOneLinePerTenthWithoutTerminalControls) {
    std::vector<long long> steps;
    for (long long i = 1; i <= 1000; ++i) steps.push_back(i);
    const std::string text = Drawn(false, 1000, steps);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\033'), std::string::npos);
    // 1000 single steps give 10 lines, one per 100.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_NE(text.find("1000/1000 patients (100%)\n"), std::string::npos);
}

TEST(ProgressBar, TerminalOutputRedrawsInPlaceAndEndsTheLine) {
    const std::string text = Drawn(true, 5, {1, 2, 3, 4, 5});
    EXPECT_EQ(text.front(), '\r');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("5/5 patients"), std::string::npos);
}

}  // namespace

// A message printed mid-way (a failed patient) gets a line of its own: the bar is wiped from the
// line first and drawn again at once below it; plain output needs no wiping.
TEST(ProgressBar, InterruptLeavesTheLineToAMessage) {
    for (const bool terminal : {true, false}) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        {
            ui::ProgressBar bar(QStringLiteral("letters"), 10, out, terminal);
            bar.Update(1);
            bar.Interrupt();
            std::fputs("patient 9: failed\n", out);
            bar.Update(2);  // within the redraw interval: drawn all the same
            bar.Finish();
        }
        std::fclose(out);
        const std::string text(buffer, size);
        std::free(buffer);
        const std::size_t message = text.find("patient 9: failed\n");
        ASSERT_NE(message, std::string::npos) << terminal;
        if (terminal) {
            EXPECT_EQ(text.substr(message - 4, 4), "\r\033[K");
            // The message is 18 characters long, so this reads the 14 just after it: the carriage
            // return, the bracket, six filled cells for 2 of 10, and six blanks.
            EXPECT_EQ(text.substr(message + 18, 14), "\r[######      ");
        } else {
            EXPECT_EQ(text.find('\033'), std::string::npos);
        }
    }
}
