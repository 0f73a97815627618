-- The first-run tutorial: a GuideMask over the title screen that swallows every tap except those
-- inside the highlight it keeps over the Heroes button (the mask follows the button every frame,
-- so the banner's and the menu's tweens do not shake it off). Tapping Heroes ends the tutorial for
-- good (a stored setting); the mask's own "Guide_Click" notification is logged.
local Util = require "Core.Util"

local Tutorial = {}

local DONE_KEY = "demo.tutorialDone"

local previousNotify = GDispatchNotify
function GDispatchNotify(event, ...)
    if event == "Guide_Click" then Util.say("tutorial: the guide mask was clicked") end
    if previousNotify then return previousNotify(event, ...) end
end

function Tutorial.Needed()
    -- A client without the guide mask's binding shows no tutorial rather than a broken one.
    return GuideMask ~= nil and PlayerSettings.GetInt(DONE_KEY, 0) == 0
end

-- Lays the tutorial over `title` (the title screen's root); it goes with the title.
function Tutorial.Show(title)
    local overlay = Util.instantiate("Assets/UI/Kasto/Game/Tutorial.kasto", title)
    local target = Util.find(title, "Menu/Heroes")
    local mask = Util.find(overlay, "Mask"):GetComponent(GuideMask)
    mask:Guide(title:GetComponentInParent(Canvas), target, Vector3(0, 0, 0))
    local arrow = Util.find(overlay, "point1/Arrow")
    Tween.MoveLocal(arrow, 0, -16, 0, 0.5):Relative(true):Ease(Ease.SineInOut):Loops(-1, LoopMode.BackAndForth)
    target:GetComponent(Button).onClick:AddListener(function()
        if IsNull(overlay) then return end
        PlayerSettings.SetInt(DONE_KEY, 1)
        PlayerSettings.Save()
        Util.say("tutorial: done")
        Object.Destroy(overlay)
    end)
    Util.say("tutorial: shown over %s", target:GetPath())
    return overlay
end

return Tutorial
