#include <cstdio>
int main() {
    std::puts("Tarnel: the window is not built yet.");
    return 0;
}
