#include "bench/support/counting_receiver.h"

namespace tarnel::bench {

CountingReceiver::CountingReceiver() {
    server_.DefaultPort = 0;
    server_.OnExecute = [this](TIdPeerThread& AThread) {
        AThread.Connection().ReadNonBlankLine(2147483647);
        lines_.fetch_add(1, std::memory_order_relaxed);
    };
    server_.SetActive(true);
}

}  // namespace tarnel::bench
