// Entry of the window's tests: a private loopback network first (before any thread), then the
// program's own application object, titled as the program titles it.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/application.h"

#include <QGuiApplication>
#include "tests/support/private_network.h"

int main(int argc, char** argv) {
    if (!tarnel::test::enter_private_network())
        std::fprintf(stderr, "note: no private network here; tests share the machine's loopback\n");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time, with no display) needs no application object.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    tarnel::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Tarnel"));
    // What differs between platforms shows in the log: which one this run is on.
    std::fprintf(stderr, "note: Qt platform %s\n", qPrintable(QGuiApplication::platformName()));
    return RUN_ALL_TESTS();
}
