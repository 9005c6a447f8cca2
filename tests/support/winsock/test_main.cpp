// Test entry under wine. The private network and the wine prefix are made around ctest
// (scripts/wine-ctest.sh): wine makes its sockets in the wineserver, which must start in there.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
