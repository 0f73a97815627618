-- The title screen, from its template: the logo, the banner (an ImageEx whose Chinese picture the
-- language switch swaps in), the outlined title and the keyed texts (TextEx), the menu, the
-- language button, and the lines the game writes itself: the game server's state, the content
-- version, the news of the content's news pack and the progress of the packs left for later. The
-- first run lays the tutorial over it.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"
local Lang = require "Game.Lang"
local Net = require "Game.Net"
local Later = require "Game.Later"
local Content = require "Game.Content"

local Title = {}

local root, stopListening, tutorial
local galleryShown = false

local function refresh()
    if IsNull(root) then return end
    -- The title is read through Lua's Localization.Get, the call content version 2's script patch
    -- answers: version 1's text tables have no "title", so version 1 shows the key.
    Util.setText(root, "Title", Localization.Get("title"))
    Util.setText(root, "Status", Net.StatusText())
    Util.setText(root, "Version", Localization.Format("version.label", Content.Version()))
    Util.setText(root, "News", Content.News())
    Util.setText(root, "Later", Later.StatusText())
end

local function showGallery()
    if galleryShown or not Later.Done() or not Content.HasGallery() then return end
    galleryShown = true
    local gallery = Util.find(root, "Gallery")
    Content.LoadGallery(function(sprite)
        if IsNull(gallery) or sprite == nil then return end
        gallery:GetComponent(Image).sprite = sprite
        gallery:SetActive(true)
        Util.say("title: the gallery of the later pack is shown")
    end)
end

function Title.Open(parent, args)
    root = Util.instantiate("Assets/UI/Kasto/Game/Title.kasto", parent)
    galleryShown = false
    Util.onClick(root, "Menu/Heroes", function() Screens.Push("heroes", require "Game.UI.HeroList") end)
    Util.onClick(root, "Menu/Battle", function() Screens.Push("battle", require "Game.UI.Battle") end)
    Util.onClick(root, "Menu/Messages", function() Screens.Push("messages", require "Game.UI.Messages") end)
    Util.onClick(root, "Language", Lang.Toggle)
    -- The banner drops in and the logo breathes: two tweens on the screen's own objects, stopped
    -- with them when the screen goes.
    local banner = Util.find(root, "Banner"):GetComponent(UiRect)
    local at = banner.anchoredPosition
    banner.anchoredPosition = Vector2(at.x, at.y + 160)
    Tween.MoveAnchored(banner, at.x, at.y, 0.6):Ease(Ease.BackOut)
    Tween.Scale(Util.find(root, "Logo"), 1.08, 1.08, 1, 0.9):Ease(Ease.SineInOut):Loops(-1, LoopMode.BackAndForth)
    stopListening = Net.Listen(refresh)
    refresh()
    if require("Game.UI.Tutorial").Needed() then tutorial = require("Game.UI.Tutorial").Show(root) end
    return root
end

function Title.Close()
    if stopListening then stopListening() end
    stopListening, tutorial, root = nil, nil, nil
end

function Title.Update()
    refresh()
    showGallery()
end

-- The lines the game writes itself take the language's font here; keyed texts do it on their own.
function Title.Relocalize()
    for _, path in ipairs({ "Title", "Status", "Version", "News", "Later" }) do Util.find(root, path):GetComponent(TextEx):UpdateFontForLanguage() end
    refresh()
end

return Title
