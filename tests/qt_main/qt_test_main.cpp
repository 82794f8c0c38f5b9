// Test entry for the interface's tests: one QApplication for the whole run, drawn offscreen so that
// no display is needed (also when ctest lists the tests at build time).
#include <QApplication>
#include <cstdlib>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("GAVELINK_REDUCE_MOTION")) ::setenv("GAVELINK_REDUCE_MOTION", "1", 1);
    // Text is laid out in the fonts the tests name, not in whatever the machine has, so that a
    // layout gives the same answer everywhere; GAVELINK_TEST_FONTS names another set of them.
    const char* fonts = std::getenv("GAVELINK_TEST_FONTS");
    ::setenv("FONTCONFIG_FILE", fonts && *fonts ? fonts : GAVELINK_SOURCE_DIR "/tests/fonts/fonts.conf", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
