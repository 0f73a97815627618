-- The hero list: every hero of the roster (10,000) in a DynamicCircularScrollView, whose cells are
-- as tall as their text (DynamicTextItem measures each blurb) and only exist while in view; the
-- callback fills a cell when it comes into view, its avatar by URL from the content server
-- (ImageEx). "Find" scrolls to the roster's chosen hero; a tap on a cell opens that hero.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"
local Heroes = require "Game.Heroes"

local HeroList = {}

local root, list
-- Measuring a cell's text costs tens of microseconds: the first screenful is listed at once, the
-- rest a few milliseconds' worth per frame, so opening the list never stalls a frame.
local FIRST_ITEMS = 24
local BUDGET_SECONDS = 0.006
local listed = 0      -- heroes added to the list so far
local findPending = false
-- Cell controls by the cell's instance number (a clone keeps its number while the list lives, and
-- the callback names it): a cell is wired once, however often it is recycled.
local parts = {}
local pending = 0     -- avatars asked for and not yet arrived

local function controls(cell, instance)
    local c = parts[instance]
    if c == nil then
        c = { avatar = Util.find(cell, "Avatar"):GetComponent(ImageEx), name = Util.find(cell, "Name"):GetComponent(TextEx),
              line = Util.find(cell, "Line"):GetComponent(TextEx), blurb = Util.find(cell, "Blurb"):GetComponent(TextEx),
              image = cell:GetComponent(Image), item = 0, url = nil }
        cell:GetComponent(Button).onClick:AddListener(function()
            if c.item > 0 then Screens.Push("hero", require "Game.UI.Hero", { index = c.item }) end
        end)
        parts[instance] = c
    end
    return c
end

local function fill(cell, instance, item)
    local hero = Heroes.Get(item)
    if hero == nil then return end
    local c = controls(cell, instance)
    c.item = item
    c.name.text = (hero.featured and "★ " or "") .. Heroes.Name(hero)
    c.line.text = Heroes.Line(hero)
    c.blurb.text = Heroes.Blurb(hero)
    for _, t in ipairs({ c.name, c.line, c.blurb }) do t:UpdateFontForLanguage() end
    c.image.color = item == Heroes.FindIndex() and Color(0.24, 0.3, 0.18, 1) or Color(0.11, 0.15, 0.28, 1)
    local url = Heroes.AvatarUrl(hero)
    if c.url ~= url then
        c.url = url
        pending = pending + 1
        c.avatar:SetTextureByUrl(url, true, function(image, ok)
            pending = pending - 1
            if ok == 0 and c.url == url then Util.say("hero list: the avatar %s did not arrive", url) end
        end)
    end
end

local function addItems(upTo)
    upTo = math.min(upTo, Heroes.Count())
    for i = listed + 1, upTo do list:AddTextItem(Heroes.Blurb(Heroes.Get(i)), 0) end
    listed = math.max(listed, upTo)
end

local function find()
    Util.say("hero list: scrolling to hero %d", Heroes.FindIndex())
    -- A fling still under way would carry the list on past the hero.
    list.m_ScrollRect:StopMovement()
    list:MoveToIndex(Heroes.FindIndex())
end

local function refill()
    list:Clear()
    listed = 0
    addItems(FIRST_ITEMS)
    Util.setText(root, "Header/Title", Localization.Format("heroes.title", Heroes.Count()))
    Util.setText(root, "Header/Find/Label", Localization.Format("heroes.jump", Heroes.Name(Heroes.Get(Heroes.FindIndex()))))
end

function HeroList.Open(parent, args)
    root = Util.instantiate("Assets/UI/Kasto/Game/HeroList.kasto", parent)
    pending = 0  -- a list destroyed with downloads under way is never called back for them
    parts = {}
    list = Util.find(root, "List"):GetComponent(DynamicCircularScrollView)
    list:Init(fill, function() end)
    findPending = false
    refill()
    Util.onClick(root, "Header/Back", Screens.Back)
    Util.onClick(root, "Header/Find", function()
        -- Until the hero is listed, the move waits for it.
        if listed >= Heroes.FindIndex() then find() else findPending = true end
    end)
    return root
end

function HeroList.Update()
    if list == nil or listed >= Heroes.Count() then return end
    local started = os.clock()
    repeat addItems(listed + 50) until listed >= Heroes.Count() or os.clock() - started > BUDGET_SECONDS
    if listed >= Heroes.Count() then Util.say("hero list: all %d heroes listed", listed) end
    if findPending and listed >= Heroes.FindIndex() then
        findPending = false
        find()
    end
end

function HeroList.Close()
    root, list, parts = nil, nil, {}
end

-- Every hero listed and no avatar download under way: the list shows what it will show.
function HeroList.Settled() return pending == 0 and listed >= Heroes.Count() and not findPending end

function HeroList.Relocalize()
    if list ~= nil then refill() end
end

return HeroList
