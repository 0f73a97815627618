#pragma once
// A memo of texts under text and integer keys, so hot paths (asset keys, numbers shown in the UI)
// build each text once. One shared Instance; other owners may keep their own. Main thread only.
//
// Getters return a pointer into the cache, or nullptr when the entry is missing; it stays valid
// until the entry is cleared (a later Set under the same key changes the text it points to).
#include <string>
#include <unordered_map>

namespace kelvo {

class StringCache {
public:
    // The integer key that clears a whole integer-keyed map.
    static constexpr int kClearAll = 2147483647;

    static StringCache& Instance();

    void SetStringCache(const std::string& key, const std::string& val) { strTodic[key] = val; }
    const std::string* GetStringCache(const std::string& key) const { return Find(strTodic, key); }
    // Empty key: everything.
    void ClearStringCache(const std::string& key);

    void SetIntCache(int key, const std::string& val) { intTodic[key] = val; }
    const std::string* GetIntCache(int key) const { return Find(intTodic, key); }
    // kClearAll: everything.
    void ClearIntCache(int key);

    // The decimal text of `num`, made on first use and kept.
    const std::string& GetNumStr(int num);

    void SetStrStrCache(const std::string& key, const std::string& key2, const std::string& val) {
        strToStrDic[key][key2] = val;
    }
    const std::string* GetStrStrCache(const std::string& key, const std::string& key2) const;
    // Empty key: everything; empty key2: the whole inner map of key; else one entry, dropping the
    // inner map once it is empty.
    void ClearStrStrCache(const std::string& key, const std::string& key2);

    void SetIntStrCache(int key, const std::string& key2, const std::string& val) { intToStrDic[key][key2] = val; }
    const std::string* GetIntStrCache(int key, const std::string& key2) const;
    // kClearAll: everything; otherwise as ClearStrStrCache.
    void ClearIntStrCache(int key, const std::string& key2);

    std::unordered_map<std::string, std::string> strTodic;
    std::unordered_map<int, std::string> intTodic;
    std::unordered_map<int, std::string> numStrDic;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> strToStrDic;
    std::unordered_map<int, std::unordered_map<std::string, std::string>> intToStrDic;

private:
    template <class Map, class Key>
    static const typename Map::mapped_type* Find(const Map& map, const Key& key) {
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }
};

}  // namespace kelvo
