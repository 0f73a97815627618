-- A battle moment. The world (Assets/Scenes/Battle.scene, loaded beside the game's own objects)
-- holds the fighters, embers and sparks (particle systems) and two light sources whose lens flares
-- one FlareBatch draws for its flare camera; the screen holds the health bars and the buttons. The
-- skill plays the hero's attack, calls out its name (a CallEnd ends the call-out and tells Lua
-- "FIGHT_SkillCall"), bursts sparks on the foe and freezes it for a moment (FighterPause). Pause
-- opens a pop-up over a blurred picture of the battle: the UI camera's DualBlur takes one snapshot
-- when BlurImg asks, and the pop-up's backdrop shows it while the game's time stands still.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"

local Battle = {}

local SCENE = "Assets/Scenes/Battle.scene"
local root, world, sceneRequest
local main, uiCamera
local hero, foe, foePause, sparks, callout
local foeHealth = 1
local skillBusy = false
local popup, popupPending = nil, false
local started = 0

local previousNotify = GDispatchNotify
function GDispatchNotify(event, ...)
    if event == "FIGHT_SkillCall" and root ~= nil then Battle.CalloutEnded() end
    if previousNotify then return previousNotify(event, ...) end
end

local function setHealth(from, to)
    local fill = Util.find(root, "FoeBar/Back/Fill"):GetComponent(Image)
    Tween.Value(from, to, 0.5, function(v) if not IsNull(fill) then fill.fillAmount = v end end, fill):Ease(Ease.QuadOut)
end

local function worldLoaded()
    world = SceneObject.Find("BattleWorld")
    if IsNull(world) or root == nil then return end
    main = Camera.main
    uiCamera = SceneObject.Find("GameRoot/UICamera"):GetComponent(Camera)
    main.cameraStack = { Util.find(world, "FlareCamera"):GetComponent(Camera), uiCamera }
    hero = Util.find(world, "Hero"):GetComponent(SkeletalRenderer)
    foe = Util.find(world, "Foe")
    foePause = foe:GetComponent(FighterPause)
    sparks = Util.find(world, "Sparks"):GetComponent(ParticleSystem)
    hero:AddListener(function(kind, layer, animation, event)
        if kind ~= "event" or event ~= "hit" then return end
        sparks:Emit(60)
        foePause.Continue = function() Util.say("battle: the foe moves again") end
        foePause:Pause(0.8)
        setHealth(foeHealth, foeHealth - 0.35)
        foeHealth = foeHealth - 0.35
        Util.say("battle: the skill hit (sparks %d)", sparks.particleCount)
    end)
    Util.say("battle: the world is in (%d cameras drawn over the main one)", #main.cameraStack)
end

local function skill()
    if skillBusy or hero == nil then return end
    skillBusy = true
    callout = Object.Instantiate(Util.find(root, "Callout"), root)
    callout:SetActive(true)
    local rect = callout:GetComponent(UiRect)
    rect.anchoredPosition = Vector2(-1400, 40)
    Tween.MoveAnchored(rect, 0, 40, 0.25):Ease(Ease.CubicOut)
    hero:Play(0, "attack", false)
    hero:Queue(0, "idle", true, 0)
    Util.say("battle: skill")
end

function Battle.CalloutEnded()
    Util.say("battle: the call-out ended")
    if not IsNull(callout) then Object.Destroy(callout) end
    callout = nil
    skillBusy = false
    if foeHealth < 0.5 then Util.find(root, "Won"):SetActive(true) end
end

local function openPopup()
    if popupPending or popup.activeSelf then return end
    -- The snapshot is taken in the UI camera's next frame; the pop-up shows it from then on.
    popup:GetComponent(BlurImg):ShowBlur(true, false)
    popupPending = true
end

local function closePopup(leave)
    popup:SetActive(false)
    Time.timeScale = 1
    if leave then Screens.Back() end
end

function Battle.Open(parent, args)
    root = Util.instantiate("Assets/UI/Kasto/Game/Battle.kasto", parent)
    foeHealth, skillBusy, popupPending, started = 1, false, false, Time.time
    popup = Util.find(root, "Popup")
    Util.onClick(root, "Skill", skill)
    Util.onClick(root, "Pause", openPopup)
    Util.onClick(root, "Popup/Panel/Resume", function() closePopup(false) end)
    Util.onClick(root, "Popup/Panel/Leave", function() closePopup(true) end)
    sceneRequest = Assets.LoadSceneAsync(SCENE, true)
    sceneRequest:AddListener(function(done)
        if done.error ~= nil and done.error ~= "" then
            Util.say("battle: the world did not load: %s", done.error)
            return
        end
        worldLoaded()
    end)
    return root
end

function Battle.Update(dt)
    -- The request is consumed by the frame that took the snapshot; only then may the pop-up show,
    -- or the snapshot would hold the pop-up itself.
    if popupPending and not BlurImg.canShot then
        popupPending = false
        popup:SetActive(true)
        Time.timeScale = 0
        Util.say("battle: paused over the blurred battle")
    end
    if not IsNull(foe) and not foePause.isPausing then
        local s = 2.2 * (1 + 0.04 * math.sin((Time.time - started) * 4))
        foe.localScale = Vector3(s, 2.2 * 2 - s, 1)
    end
end

-- Whether the world is in and nothing is moving on its own any more but the idle loops.
function Battle.Ready() return hero ~= nil and not skillBusy end

function Battle.Close()
    Time.timeScale = 1
    if main ~= nil and not IsNull(main) then main.cameraStack = { uiCamera } end
    if sceneRequest ~= nil then Assets.UnloadScene(sceneRequest) end
    root, world, sceneRequest, main, hero, foe, foePause, sparks, callout, popup = nil, nil, nil, nil, nil, nil, nil, nil, nil, nil
end

return Battle
