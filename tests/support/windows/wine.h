#pragma once
// Where wine and Windows differ, a test states both and checks the one it runs on.

namespace tarnel::test {

// True when this process runs under wine rather than on Windows.
bool running_under_wine();

}  // namespace tarnel::test
