-- The demo's script patch for content version 2. Version 1 shows the raw key "title" where the
-- game's title belongs, because its text tables have no such entry; this patch answers the key in
-- both languages without shipping new text tables. Every other key reads as before.
patch.replace('Localization.Get', function(key)
    if key == 'title' then
        return LanguageMgr.Instance.languageType == 2 and '凯尔沃的英雄们' or 'Heroes of Kelvo'
    end
    return Localization.GetText(key)
end)
