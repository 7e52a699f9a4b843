/*
 * Keeps one process-wide window-services pointer: Get returns null until Set installs one, and
 * each Set replaces it.
 */
#include "src/core/app/MAppWindowServices.h"

namespace {
MAppWindowServices* g_services = nullptr;
} // namespace

MAppWindowServices* GetAppWindowServices() { return g_services; }

void SetAppWindowServices(MAppWindowServices* services) { g_services = services; }
