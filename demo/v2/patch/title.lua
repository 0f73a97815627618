-- The demo's script patch for content version 2. Version 1 shows the raw key "title" where the
-- game's title belongs, because its text table has no such entry; this patch answers the key
-- without shipping a new text table. Every other key reads as before.
patch.replace('Localization.Get', function(key)
    if key == 'title' then return 'Kelvo Demo (title fixed by the script patch)' end
    return Localization.GetText(key)
end)
