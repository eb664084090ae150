#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef OMBRIX_JOURNEY_SCREEN
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#endif

#ifdef OMBRIX_TEST_EXCHANGES
#include "tests/support/exchange_order_parts.h"
#endif

#ifdef OMBRIX_JOURNEY_SCREEN
namespace {

// One 1280x800 screen without window frames, so that a window the
// application maximises or centres lands where it would on a laptop display.
std::string writeJourneyScreen()
{
    const auto path = std::filesystem::temp_directory_path()
                      / ("ombrix-journey-screen-" + std::to_string(getpid()) + ".json");
    std::ofstream(path) << R"({"windowFrameMargins": false, "screens": [{"name": "journey", "x": 0, "y": 0, )"
                           R"("width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    return path.string();
}

} // namespace
#endif

int main(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM");
#ifdef OMBRIX_JOURNEY_SCREEN
    const std::string screenFile = platform == "offscreen" ? writeJourneyScreen() : std::string();
    if (!screenFile.empty())
        platform += ":configfile=" + QByteArray::fromStdString(screenFile);
#endif
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    // Tests never touch the user's real settings, database or caches.
    QStandardPaths::setTestModeEnabled(true);
#ifdef OMBRIX_TEST_EXCHANGES
    // The order core knows the exchanges only through what they register.
    testing_support::registerExchangeParts();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef OMBRIX_JOURNEY_SCREEN
    if (!screenFile.empty())
        std::filesystem::remove(screenFile);
#endif
    return result;
}
