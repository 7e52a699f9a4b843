/*
 * Keeps one function-local static list of release hooks, with nulls and duplicates left out, and
 * calls each hook in the order it was added.
 */
#include "src/core/display/MDeviceReleaseHook.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<MDeviceReleaseHook>& Hooks()
{
    static std::vector<MDeviceReleaseHook> hooks;
    return hooks;
}
} // namespace

void AddDeviceReleaseHook(MDeviceReleaseHook hook)
{
    std::vector<MDeviceReleaseHook>& hooks = Hooks();
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end())
        hooks.push_back(hook);
}

void RunDeviceReleaseHooks(MDisplayDevice& device)
{
    for (MDeviceReleaseHook hook : Hooks())
        hook(device);
}
