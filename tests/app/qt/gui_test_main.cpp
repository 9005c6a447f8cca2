// Entry of the window's tests: a private loopback network first (before any thread), for the
// tests that talk to the desktop a session bus of their own, then the program's own application
// object, titled as the program titles it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/qt/application.h"

#include <QGuiApplication>
#include "tests/support/private_network.h"
#include "tests/support/private_session_bus.h"

#include <memory>
#include <stdexcept>

int main(int argc, char** argv) {
    if (!tarnel::test::enter_private_network())
        std::fprintf(stderr, "note: no private network here; tests share the machine's loopback\n");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time, with no display) needs no application object.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

#ifdef TARNEL_TEST_SESSION_BUS
    // Before the application object, so Qt and the window meet this bus and no other.
    std::unique_ptr<tarnel::test::PrivateSessionBus> bus;
    try {
        bus = std::make_unique<tarnel::test::PrivateSessionBus>();
        // The accessibility bus too: Qt's bridge to screen readers then comes up on xcb.
        setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "SKIPPED: %s\n", e.what());
        return 77;
    }
#endif
    tarnel::TApplication application(argc, argv);
    application.Initialize();
    application.SetTitle(QStringLiteral("Tarnel"));
    // What differs between platforms shows in the log: which one this run is on.
    std::fprintf(stderr, "note: Qt platform %s\n", qPrintable(QGuiApplication::platformName()));
    return RUN_ALL_TESTS();
}
