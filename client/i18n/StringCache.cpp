/*
 * Clears and looks up cached texts held in one-level and two-level maps. The two-level methods for
 * text and integer outer keys share ClearInner and FindInner, so both follow the same rules. Those
 * look-ups use find and add nothing on a miss, whereas GetNumStr fills its map.
 */
#include "client/i18n/StringCache.h"

namespace kelvo {

namespace {

// With "a" holding "x" and "y", clearing ("a", "x") leaves "y"; clearing ("a", "y") next also
// drops "a". An entry stored under an empty key2 cannot be removed alone, since that value selects
// the whole inner map.
template <class Outer, class Key>
void ClearInner(Outer& outer, const Key& key, const std::string& key2) {
    auto it = outer.find(key);
    if (it == outer.end()) return;
    if (key2.empty()) {
        outer.erase(it);
        return;
    }
    it->second.erase(key2);
    if (it->second.empty()) outer.erase(it);
}

template <class Outer, class Key>
const std::string* FindInner(const Outer& outer, const Key& key, const std::string& key2) {
    auto it = outer.find(key);
    if (it == outer.end()) return nullptr;
    auto inner = it->second.find(key2);
    return inner == it->second.end() ? nullptr : &inner->second;
}

}  // namespace

StringCache& StringCache::Instance() {
    static StringCache instance;
    return instance;
}

void StringCache::ClearStringCache(const std::string& key) {
    if (key.empty()) {
        strTodic.clear();
    } else {
        strTodic.erase(key);
    }
}

void StringCache::ClearIntCache(int key) {
    if (key == kClearAll) {
        intTodic.clear();
    } else {
        intTodic.erase(key);
    }
}

const std::string& StringCache::GetNumStr(int num) {
    auto it = numStrDic.find(num);
    // Rehashing an unordered_map does not move its elements, so references returned earlier
    // survive later insertions.
    if (it == numStrDic.end()) it = numStrDic.emplace(num, std::to_string(num)).first;
    return it->second;
}

const std::string* StringCache::GetStrStrCache(const std::string& key, const std::string& key2) const {
    return FindInner(strToStrDic, key, key2);
}

void StringCache::ClearStrStrCache(const std::string& key, const std::string& key2) {
    if (key.empty()) {
        strToStrDic.clear();
        return;
    }
    ClearInner(strToStrDic, key, key2);
}

const std::string* StringCache::GetIntStrCache(int key, const std::string& key2) const {
    return FindInner(intToStrDic, key, key2);
}

void StringCache::ClearIntStrCache(int key, const std::string& key2) {
    if (key == kClearAll) {
        intToStrDic.clear();
        return;
    }
    ClearInner(intToStrDic, key, key2);
}

}  // namespace kelvo
