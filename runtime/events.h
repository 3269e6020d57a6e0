#pragma once

namespace zorvik::runtime {

// The pending-event hook: long cursor walks call ProcessPendingEvents() between steps so that a
// window stays responsive. It does nothing until the application installs a hook.
using PendingEventHook = void (*)();

void SetPendingEventHook(PendingEventHook hook) noexcept;
void ProcessPendingEvents();

}  // namespace zorvik::runtime
