#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#ifdef OMBRIX_TEST_EXCHANGES
#include "tests/support/exchange_order_parts.h"
#endif

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Tests never touch the user's real settings, database or caches.
    QStandardPaths::setTestModeEnabled(true);
#ifdef OMBRIX_TEST_EXCHANGES
    // The order core knows the exchanges only through what they register.
    testing_support::registerExchangeParts();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
