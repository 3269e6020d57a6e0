#include "runtime/events.h"

#include <atomic>

namespace zorvik::runtime {
namespace {

// Set from the GUI thread, read from worker threads in the middle of their walks.
std::atomic<PendingEventHook> g_pendingEventHook{nullptr};

}  // namespace

void SetPendingEventHook(PendingEventHook hook) noexcept {
    g_pendingEventHook.store(hook, std::memory_order_release);
}

void ProcessPendingEvents() {
    if (const PendingEventHook hook = g_pendingEventHook.load(std::memory_order_acquire)) {
        hook();
    }
}

}  // namespace zorvik::runtime
