/*
 * Looks up and edits the list of known languages by linear search, with type 0 answered before the
 * list is consulted, so that its entry cannot influence the result.
 */
#include "client/i18n/LanguageConfig.h"

#include <algorithm>

namespace kelvo {

const LanguageConfig::LanguageInfo* LanguageConfig::Find(int32_t languageType) const {
    auto it = std::find_if(languageAll.begin(), languageAll.end(),
                           [&](const LanguageInfo& info) { return info.languageType == languageType; });
    // Points into the vector: adding or removing a language may invalidate it, so use it at once
    // and do not keep it.
    return it == languageAll.end() ? nullptr : &*it;
}

bool LanguageConfig::HasLanguageType(int32_t languageType) const {
    return languageType == 0 || Find(languageType) != nullptr;
}

bool LanguageConfig::IsLanguageTypeEnabled(int32_t languageType) const {
    if (languageType == 0) return true;
    const LanguageInfo* info = Find(languageType);
    return info != nullptr && info->enabled;
}

bool LanguageConfig::EnableLanguageType(int32_t languageType, bool enabled) {
    if (languageType == 0) return true;
    // Find is const and shared with the queries; dropping the const is legal because this method
    // is not const, so the entry is modifiable here.
    auto* info = const_cast<LanguageInfo*>(Find(languageType));
    if (info == nullptr) return false;
    info->enabled = enabled;
    return true;
}

bool LanguageConfig::AddLanguageType(int32_t languageType) {
    if (languageType == 0 || Find(languageType) != nullptr) return false;
    languageAll.push_back(LanguageInfo{languageType, true});
    return true;
}

bool LanguageConfig::RemoveLanguageType(int32_t languageType) {
    if (languageType == 0) return false;
    auto it = std::find_if(languageAll.begin(), languageAll.end(),
                           [&](const LanguageInfo& info) { return info.languageType == languageType; });
    if (it == languageAll.end()) return false;
    // Erases one entry only; a second entry of the same type would still be found afterwards.
    languageAll.erase(it);
    return true;
}

}  // namespace kelvo
