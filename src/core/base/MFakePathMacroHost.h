#pragma once
// A path-macro host with a fixed environment, system version and folder list, for tests and for
// callers that must expand without touching the real system.

#include <map>

#include "src/core/base/MPathMacro.h"

class MFakePathMacroHost : public MPathMacroHost {
public:
    std::optional<std::string> GetEnvironment(const std::string& name) override
    {
        const auto it = environment.find(name);
        if (it == environment.end())
            return std::nullopt;
        return it->second;
    }
    MSystemVersion GetSystemVersion() override { return version; }
    std::optional<std::string> GetKnownFolder(MKnownFolder folder) override
    {
        const auto it = knownFolders.find(folder);
        if (it == knownFolders.end())
            return std::nullopt;
        return it->second;
    }
    std::optional<std::string> GetSpecialFolder(int number) override
    {
        const auto it = specialFolders.find(number);
        if (it == specialFolders.end())
            return std::nullopt;
        return it->second;
    }

    std::map<std::string, std::string> environment;
    MSystemVersion version;
    std::map<MKnownFolder, std::string> knownFolders;
    std::map<int, std::string> specialFolders;
};
