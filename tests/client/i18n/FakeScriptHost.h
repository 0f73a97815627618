#pragma once
// A script host that serves module texts from a map and records what it is asked.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/i18n/ILanguageScriptHost.h"

class FakeScriptHost : public kelvo::ILanguageScriptHost {
public:
    std::map<std::string, std::string> modules;
    std::vector<std::string> loads;
    std::vector<std::pair<std::string, std::vector<Arg>>> calls;
    // Shared with listeners so a test sees the order of listener and Lua calls.
    std::vector<std::string>* journal = nullptr;

    std::optional<std::string> LoadModuleText(const std::string& dottedName) override {
        loads.push_back(dottedName);
        auto it = modules.find(dottedName);
        if (it == modules.end()) return std::nullopt;
        return it->second;
    }
    void CallFunction(const std::string& dottedName, const std::vector<Arg>& args) override {
        calls.emplace_back(dottedName, args);
        if (journal) journal->push_back("lua:" + dottedName);
    }
    int LoadCount(const std::string& dottedName) const {
        int n = 0;
        for (const auto& name : loads) n += name == dottedName;
        return n;
    }
};
