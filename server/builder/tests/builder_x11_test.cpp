// The builder on a real X server: quillmarks3 builder opens the window beside the template's view,
// a Quillmark is typed into it as a person would, and a screenshot of the screen shows the window
// drawn (not blank), with the segment labels painted. Skipped where Xvfb, xdotool or xclip are
// missing. The screenshot is kept as build/tests/builder_screenshot.png.
#include "host/host.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "questionnaire/tests/x11_session.h"

#include <QImage>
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

class BuilderOnX11 : public qm::testing::X11Session {};

TEST_F(BuilderOnX11, TheWindowIsDrawnWithAQuillmarkBeingEdited) {
    if (IsSkipped()) return;
    QTemporaryDir dir;
    host::PracticeOptions options;
    options.patients = 5;
    options.today = QDate(2026, 1, 1);
    host::CreatePractice(dir.filePath(QStringLiteral("host")), options);
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), dir.filePath(QStringLiteral("host/") + host::kRegistryFile));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    const QString letter = dir.filePath(QStringLiteral("referral.docx"));
    wptest::writeZip(letter, wptest::basicDocx(wptest::para("Dear Dr Jones,") +
                                               "<w:p>" + wptest::run("Re: ") + wptest::run("Patient.forename", "FF0000") +
                                               wptest::run(" ") + wptest::run("Patient.surname", "FF0000") + "</w:p>" +
                                               wptest::para("History: ") + wptest::para("Yours sincerely")));

    QProcess builder;
    builder.setProcessEnvironment(env);
    builder.start(kQuillmarks3, {QStringLiteral("builder"), letter, QStringLiteral("--patient"), QStringLiteral("1")});
    ASSERT_TRUE(builder.waitForStarted());
    const QString window = WaitForWindow(QStringLiteral("Quillmarks 3.3x Helper"));
    ASSERT_FALSE(window.isEmpty()) << VisibleWindows() << " " << builder.readAllStandardError().toStdString();
    ASSERT_EQ(Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                              QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                              QStringLiteral("Clinical(G30.).last(3)#ab[Heart attacks]")})
                  .exitCode,
              0);
    QThread::msleep(1500);
    const QImage shot = Screenshot(display);
    builder.terminate();
    builder.waitForFinished(5000);
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral(QM_BIN_DIR "/../tests/builder_screenshot.png"));

    QSet<QRgb> colours;
    int labelGreen = 0, markerRed = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            colours.insert(p);
            if (p == 0xA0FFA0) ++labelGreen;
            if (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90) ++markerRed;  // anti-aliased red text
        }
    EXPECT_GT(colours.size(), 16) << "the screen is not blank";
    EXPECT_GT(labelGreen, 500) << "the segment labels are painted green";
    EXPECT_GT(markerRed, 20) << "the template's Quillmarks show in red";
}

}  // namespace
