// The builder on a real X server: quillmarks3 builder opens the window beside the template's view,
// a Quillmark is typed into it as a person would, and a screenshot of the screen shows the window
// drawn (not blank), with the segment labels painted. Skipped where Xvfb, xdotool or xclip are
// missing. The screenshot is kept as build/tests/builder_screenshot.png.
#include "host/host.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "questionnaire/tests/x11_session.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <functional>
#include <QSet>
#include <xcb/xcb.h>

namespace {

const QString kQuillmarks3 = QStringLiteral(QM_BIN_DIR "/quillmarks3");

// The root window's pixels.
QImage Screenshot(const QString& display) {
    xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(c)) return {};
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int w = screen->width_in_pixels, h = screen->height_in_pixels;
    auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, w, h, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    QImage image;
    if (reply && xcb_get_image_data_length(reply) >= w * h * 4)
        image = QImage(xcb_get_image_data(reply), w, h, w * 4, QImage::Format_RGB32).copy();
    free(reply);
    xcb_disconnect(c);
    return image;
}

class BuilderOnX11 : public qm::testing::X11Session {
protected:
    QTemporaryDir dir;
    // A demo practice for the programs on this display, and a letter template with Quillmarks
    // (and `more` body after them).
    QString MakeLetter(const std::string& more = "") {
        host::PracticeOptions options;
        options.patients = 5;
        options.today = QDate(2026, 1, 1);
        host::CreatePractice(dir.filePath(QStringLiteral("host")), options);
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), dir.filePath(QStringLiteral("host/") + host::kRegistryFile));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        const QString letter = dir.filePath(QStringLiteral("referral.docx"));
        wptest::writeZip(letter, wptest::basicDocx(wptest::para("Dear Dr Jones,") + "<w:p>" + wptest::run("Re: ") +
                                                   wptest::run("Patient.forename", "FF0000") + wptest::run(" ") +
                                                   wptest::run("Patient.surname", "FF0000") + "</w:p>" + more +
                                                   wptest::para("History: ") + wptest::para("Yours sincerely")));
        return letter;
    }
    // Polls the screen until `enough` says the picture is drawn; the last picture.
    QImage ScreenWhen(const std::function<bool(const QImage&)>& enough) {
        QElapsedTimer timer;
        timer.start();
        QImage shot;
        do {
            shot = Screenshot(display);
            if (!shot.isNull() && enough(shot)) break;
            QThread::msleep(100);
        } while (timer.elapsed() < 10000);
        return shot;
    }
};

// What a screenshot shows of the builder: how many colours, green label and red text pixels.
struct Painted {
    int colours = 0, labelGreen = 0, markerRed = 0;
};
Painted PaintedIn(const QImage& shot) {
    QSet<QRgb> colours;
    Painted p;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
            colours.insert(c);
            if (c == 0xA0FFA0) ++p.labelGreen;
            if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++p.markerRed;  // anti-aliased red text
        }
    p.colours = static_cast<int>(colours.size());
    return p;
}

int Pixels(const QImage& shot, QRgb colour) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == colour;
    return n;
}

TEST_F(BuilderOnX11, TheWindowIsDrawnWithAQuillmarkBeingEdited) {
    if (IsSkipped()) return;
    const QString letter = MakeLetter();

    QProcess builder;
    builder.setProcessEnvironment(env);
    builder.start(kQuillmarks3, {QStringLiteral("builder"), letter, QStringLiteral("--patient"), QStringLiteral("1")});
    ASSERT_TRUE(builder.waitForStarted());
    const QString window = WaitForWindow(QStringLiteral("Quillmarks 3.3x Helper"));
    ASSERT_FALSE(window.isEmpty()) << VisibleWindows() << " " << builder.readAllStandardError().toStdString();
    // Typed only once the window is drawn with the template in it: keys sent to a window that
    // is mapped but not yet painted can be lost.
    ScreenWhen([](const QImage& shot) { return PaintedIn(shot).markerRed > 20; });
    ASSERT_EQ(Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                              QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                              QStringLiteral("Clinical(G30.).last(3)#ab[Heart attacks]")})
                  .exitCode,
              0);
    // The checks of the typed Quillmark paint the segment labels green.
    const QImage shot = ScreenWhen([](const QImage& s) { return PaintedIn(s).labelGreen > 500; });
    builder.terminate();
    builder.waitForFinished(5000);
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral(QM_BIN_DIR "/../tests/builder_screenshot.png"));

    const Painted painted = PaintedIn(shot);
    EXPECT_GT(painted.colours, 16) << "the screen is not blank";
    EXPECT_GT(painted.labelGreen, 500) << "the segment labels are painted green";
    EXPECT_GT(painted.markerRed, 20) << "the template's Quillmarks show in red";
}

// Opened from a desktop with no host configured, the builder says why in a box, not only on a
// terminal nobody reads; Return closes it and the program ends.
TEST_F(BuilderOnX11, WithoutAHostTheReasonIsShownInABox) {
    if (IsSkipped()) return;
    const QString letter = MakeLetter();
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), dir.filePath(QStringLiteral("no-such-registry.reg")));
    QProcess builder;
    builder.setProcessEnvironment(env);
    builder.start(kQuillmarks3, {QStringLiteral("builder"), letter});
    ASSERT_TRUE(builder.waitForStarted());
    const QString box = WaitForWindow(QStringLiteral("^Quillmarks Tag Builder$"));
    ASSERT_FALSE(box.isEmpty()) << VisibleWindows();
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (!ended && waited.elapsed() < 10000) {
        Press(box, QStringLiteral("Return"));
        ended = builder.waitForFinished(250);
    }
    if (!ended) builder.kill();
    ASSERT_TRUE(ended) << "the box did not close";
    EXPECT_EQ(builder.exitCode(), 1);
    EXPECT_TRUE(builder.readAllStandardError().contains("no Nelvia host is configured"));
}

// The window at its default size on a screen of 96 and of 120 dots an inch: it fits on the
// screen beside the template's view. The screenshots (build/tests/builder_96dpi.png and
// builder_120dpi.png) are for a person to look at; the captions' widths are checked in
// builder_tests.
class BuilderAtDpi : public BuilderOnX11, public ::testing::WithParamInterface<int> {
protected:
    BuilderAtDpi() {
        screen = QStringLiteral("1280x1024x24");
        serverOptions = {QStringLiteral("-dpi"), QString::number(GetParam())};
    }
};

TEST_P(BuilderAtDpi, TheDefaultSizeFitsTheScreenBesideTheTemplate) {
    if (IsSkipped()) return;
    const QString letter = MakeLetter();
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(GetParam()));
    QProcess builder;
    builder.setProcessEnvironment(env);
    builder.start(kQuillmarks3, {QStringLiteral("builder"), letter, QStringLiteral("--patient"), QStringLiteral("1")});
    ASSERT_TRUE(builder.waitForStarted());
    const QString window = WaitForWindow(QStringLiteral("Quillmarks 3.3x Helper"));
    ASSERT_FALSE(window.isEmpty()) << VisibleWindows();
    // Drawn: the name's label light red, with nothing typed yet.
    const QImage shot = ScreenWhen([](const QImage& s) { return Pixels(s, 0xE0A0A0) > 300; });
    const auto geometry = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    builder.terminate();
    builder.waitForFinished(5000);
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral(QM_BIN_DIR "/../tests/builder_%1dpi.png").arg(GetParam()));
    QMap<QString, int> g;
    for (const QString& line : geometry.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) g[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    EXPECT_GE(g.value(QStringLiteral("X")), 0);
    EXPECT_LE(g.value(QStringLiteral("X")) + g.value(QStringLiteral("WIDTH")), 1280) << geometry.out.toStdString();
    EXPECT_LE(g.value(QStringLiteral("Y")) + g.value(QStringLiteral("HEIGHT")), 1024) << geometry.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dpi, BuilderAtDpi, ::testing::Values(96, 120));

// A Help Quillmark in a run with windows: the letter is saved, then the builder opens on the
// template.
TEST_F(BuilderOnX11, AHelpQuillmarkInARunWithWindowsOpensTheBuilderOnTheTemplate) {
    if (IsSkipped()) return;
    const QString letter = MakeLetter("<w:p>" + wptest::run("Notes: ") + wptest::run("Help", "FF0000") + "</w:p>");
    const QString out = dir.filePath(QStringLiteral("filled.docx"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(kQuillmarks3, {QStringLiteral("run"), letter, QStringLiteral("--patient"), QStringLiteral("1"), QStringLiteral("--gui"),
                             QStringLiteral("-o"), out});
    ASSERT_TRUE(run.waitForStarted());
    const QString window = WaitForWindow(QStringLiteral("Quillmarks 3.3x Helper"));
    const QString view = WaitForWindow(QStringLiteral("referral.docx"));
    run.terminate();
    run.waitForFinished(5000);
    EXPECT_FALSE(window.isEmpty()) << VisibleWindows() << " " << run.readAllStandardError().toStdString();
    EXPECT_FALSE(view.isEmpty()) << "the template's view beside it";
    EXPECT_TRUE(QFile::exists(out)) << "the letter was saved first";
    EXPECT_TRUE(QString::fromLocal8Bit(run.readAllStandardError()).contains(QStringLiteral("a Help Quillmark: the tag builder opens on")));
}

}  // namespace
