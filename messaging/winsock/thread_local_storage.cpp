// Thread-local variables for the MinGW build, kept under one Win32 TLS slot.
//
// GCC on MinGW has no native thread-local storage: every use of one calls
// __emutls_get_address(). The toolchain's own version keeps a thread's variables under a
// winpthreads key, and winpthreads gives each thread that touches one a record: an event and a
// copy of the thread's handle, closed as the thread exits under the loader's lock. Every C++
// throw touches a thread-local (the exception globals), so a stop that ends a thousand workers at
// once lined their exits up behind two thousand closes, one at a time. This version holds no
// handle: a thread's variables hang from one TLS slot and are freed by a TLS callback at its exit.
// Linked into every program that links messaging (see its CMakeLists.txt).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// What GCC emits for each thread-local variable (its __emutls_v. object).
struct ThreadLocalVariable {
    std::uintptr_t size;
    std::uintptr_t align;
    std::atomic<std::uintptr_t> number;  // 0 until first used; then its place in every thread's table, from 1
    const void* initial;                 // its first value; none: all zero
};
static_assert(sizeof(ThreadLocalVariable) == 4 * sizeof(void*));

// One thread's copies of the variables it has used, by number.
struct ThreadTable {
    std::size_t size;
    void* copies[1];  // `size` of them
};

std::atomic<std::uintptr_t> numbers_given{0};
std::atomic<DWORD> table_slot{TLS_OUT_OF_INDEXES};
INIT_ONCE table_slot_made = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK make_table_slot(INIT_ONCE*, void*, void**) noexcept {
    const DWORD slot = ::TlsAlloc();
    table_slot.store(slot, std::memory_order_release);
    return slot != TLS_OUT_OF_INDEXES;
}

DWORD slot() noexcept {
    const DWORD slot = table_slot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    // As the toolchain's own: a thread-local has no way to fail.
    if (!::InitOnceExecuteOnce(&table_slot_made, make_table_slot, nullptr, nullptr)) std::abort();
    return table_slot.load(std::memory_order_acquire);
}

// This thread's table, grown to hold `number`.
ThreadTable& table_holding(std::uintptr_t number) noexcept {
    auto* table = static_cast<ThreadTable*>(::TlsGetValue(slot()));
    if (table && number <= table->size) return *table;
    const std::size_t old_size = table ? table->size : 0;
    const std::size_t new_size = std::max<std::size_t>(number + 16, old_size * 2);
    auto* grown = static_cast<ThreadTable*>(
        std::realloc(table, offsetof(ThreadTable, copies) + new_size * sizeof(void*)));
    if (!grown) std::abort();
    std::memset(grown->copies + old_size, 0, (new_size - old_size) * sizeof(void*));
    grown->size = new_size;
    ::TlsSetValue(slot(), grown);
    return *grown;
}

void* new_copy(const ThreadLocalVariable& variable) noexcept {
    void* copy = ::_aligned_malloc(std::max<std::size_t>(variable.size, 1),
                                   std::max<std::size_t>(variable.align, alignof(std::max_align_t)));
    if (!copy) std::abort();
    if (variable.initial)
        std::memcpy(copy, variable.initial, variable.size);
    else
        std::memset(copy, 0, variable.size);
    return copy;
}

void NTAPI free_table_of_exiting_thread(void*, DWORD reason, void*) noexcept {
    if (reason != DLL_THREAD_DETACH) return;
    const DWORD slot = table_slot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES) return;
    auto* table = static_cast<ThreadTable*>(::TlsGetValue(slot));
    if (!table) return;
    for (std::size_t i = 0; i < table->size; ++i) ::_aligned_free(table->copies[i]);
    std::free(table);
    ::TlsSetValue(slot, nullptr);
}

}  // namespace

extern "C" {

// TLS callbacks run in the order of their sections' names, and .CRT$XLZ ends the list: this one
// runs after the runtime's own, so the destructors of thread-locals that those run at a thread's
// exit still find their variables.
__attribute__((used, section(".CRT$XLY"))) PIMAGE_TLS_CALLBACK tarnel_free_thread_locals =
    free_table_of_exiting_thread;

void* __emutls_get_address(ThreadLocalVariable* variable) noexcept {
    // TlsGetValue() clears the thread's last error, and a thread-local may be used between a
    // failed call and the reading of its error (a throw's own bookkeeping is one such use).
    const DWORD last_error = ::GetLastError();
    std::uintptr_t number = variable->number.load(std::memory_order_acquire);
    if (number == 0) {
        // Threads that race to number it agree on the first number stored; the others go unused.
        const std::uintptr_t mine = numbers_given.fetch_add(1, std::memory_order_relaxed) + 1;
        number = variable->number.compare_exchange_strong(number, mine, std::memory_order_acq_rel) ? mine : number;
    }
    void*& copy = table_holding(number).copies[number - 1];
    if (!copy) copy = new_copy(*variable);
    ::SetLastError(last_error);
    return copy;
}

// A thread-local defined in more than one object file: the largest size and alignment hold, and
// the first value of that size.
void __emutls_register_common(ThreadLocalVariable* variable, std::uintptr_t size, std::uintptr_t align,
                              const void* initial) noexcept {
    if (variable->size < size) {
        variable->size = size;
        variable->initial = nullptr;
    }
    variable->align = std::max(variable->align, align);
    if (initial && size == variable->size) variable->initial = initial;
}

}  // extern "C"
