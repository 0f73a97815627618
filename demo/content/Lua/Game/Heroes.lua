-- The hero roster: the featured heroes of Config.heroes first, then generated ones up to its
-- "count", the same on every run (names built from syllables by the hero's number). Texts are read
-- through the text table when asked for, so a language switch changes them.
local json = require "rapidjson"

local Heroes = {}

local SYLLABLES = { "ka", "ri", "to", "mel", "an", "dor", "sa", "vin", "el", "ro", "th", "ia", "bo", "lu", "ne", "qu" }
local HANZI = { "卡", "莉", "托", "梅", "安", "多", "萨", "文", "艾", "罗", "斯", "娅", "波", "露", "妮", "库" }
local AVATARS = 16

local roster = {}
local findIndex = 1

-- A number from 0 that depends only on `n` and `salt`.
local function mix(n, salt)
    local h = (n * 2654435761 + salt * 40503) % 4294967296
    h = ((h ~ (h >> 13)) * 1274126177) % 4294967296
    return h ~ (h >> 16)
end

local function generated(i)
    local parts, cn = {}, {}
    local length = 2 + mix(i, 1) % 2
    for k = 1, length do
        local s = mix(i, 10 + k) % #SYLLABLES + 1
        parts[k] = SYLLABLES[s]
        cn[k] = HANZI[s]
    end
    local name = table.concat(parts)
    return {
        name = name:sub(1, 1):upper() .. name:sub(2),
        cn = table.concat(cn),
        class = mix(i, 2) % 6 + 1,
        level = mix(i, 3) % 60 + 1,
        avatar = mix(i, 4) % AVATARS,
        blurb = mix(i, 5) % 8 + 1,
    }
end

function Heroes.Load()
    local text = XLuaManager.LoadFile("Config.heroes")
    local config = text and json.decode(text) or {}
    roster = {}
    for _, h in ipairs(config.featured or {}) do
        roster[#roster + 1] = { name = h.name, cn = h.cn or h.name, class = h.class or 1, level = h.level or 1,
            avatar = h.avatar or 0, blurb = h.blurb or (#roster % 8 + 1), featured = true }
    end
    local count = math.tointeger(config.count) or 0
    for i = #roster + 1, count do roster[i] = generated(i) end
    findIndex = math.tointeger(config.find) or 1
    if findIndex < 1 or findIndex > #roster then findIndex = 1 end
end

function Heroes.Count() return #roster end
function Heroes.Get(i) return roster[i] end
-- The hero the list's "Find" button scrolls to.
function Heroes.FindIndex() return findIndex end

local function chinese() return LanguageMgr.Instance.languageType == 2 end

function Heroes.Name(h) return chinese() and h.cn or h.name end
function Heroes.Class(h) return Localization.Get("class." .. h.class) end
function Heroes.Line(h) return Localization.Format("hero.level", h.level, Heroes.Class(h)) end
function Heroes.Blurb(h) return Localization.Format("blurb." .. h.blurb, Heroes.Name(h), Heroes.Class(h)) end
-- The avatar's name under the content server's address.
function Heroes.AvatarUrl(h) return string.format("avatars/hero_%02d.png", h.avatar) end
function Heroes.Stats(h) return 20 + h.level * 3, 10 + (h.level * 7) % 50, 5 + (h.level * 11) % 40 end

return Heroes
