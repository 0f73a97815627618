-- English (language 0) and Chinese (language 2), switched live. The language manager tells its
-- listeners (language pictures of ImageEx, LanguageEffect's textures) and then calls
-- LanguageUtil.SwitchLanguageInLua, which loads the language's text table: every keyed TextEx
-- re-reads its text and takes the language's font, and the open screen refreshes the texts it
-- wrote itself. The choice is stored, so the next start comes up in it.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"

local Lang = {}

local CHINESE = 2

LanguageUtil = LanguageUtil or {}

function LanguageUtil.SwitchLanguageInLua(languageType)
    Localization.SetLanguage({ "lang" })
    Util.say("language %d: %s", languageType, Localization.Get("menu.heroes"))
    Screens.Relocalize()
end

function Lang.Current() return LanguageMgr.Instance.languageType end

function Lang.Toggle()
    local next = Lang.Current() == CHINESE and 0 or CHINESE
    LanguageMgr.Instance:UpdateLanguageTypeForReboot(next)
    LanguageMgr.Instance:UpdateLanguageType(next, true)
end

return Lang
