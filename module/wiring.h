#pragma once
namespace kolva {
// Tells the module layer which windows to create: the lookup dialogs, the error
// window's accounting list, the filter builder, the requisition list. Runs before
// the module's start-up.
void registerModuleWindows();
} // namespace kolva
