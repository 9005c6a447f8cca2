// Test entry: a private loopback network first (before any thread), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/private_network.h"

int main(int argc, char** argv) {
    if (!tarnel::test::enter_private_network())
        std::fprintf(stderr, "note: no private network here; tests share the machine's loopback\n");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
