-- One hero: the animated character (a SkeletalGraphic playing its idle; a tap plays the attack,
-- cross-faded by the skeleton's mix times, and the idle comes back after it), the hit number its
-- "hit" event shows with a tween, and the hero's texts. The character's shield carries text: its
-- language copy is put on by the LanguageEffect of the stage, and comes off in English.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"
local Heroes = require "Game.Heroes"

local Hero = {}

local root, skeleton, hero, hit

local function texts()
    Util.setText(root, "Name", Heroes.Name(hero))
    Util.setText(root, "Line", Heroes.Line(hero))
    Util.setText(root, "Stats", Localization.Format("hero.power", Heroes.Stats(hero)))
    Util.setText(root, "Blurb", Heroes.Blurb(hero))
    for _, path in ipairs({ "Name", "Line", "Stats", "Blurb" }) do Util.find(root, path):GetComponent(TextEx):UpdateFontForLanguage() end
end

local function onAnimation(kind, layer, animation, event)
    if kind ~= "event" or event ~= "hit" or IsNull(hit) then return end
    local power = Heroes.Stats(hero)
    hit:GetComponent(Text).text = Localization.Format("hero.hit", power)
    local rect = hit:GetComponent(UiRect)
    rect.anchoredPosition = Vector2(110, 120)
    hit:SetActive(true)
    local group = hit:GetComponent(Text)
    group.color = Color(1, 0.42, 0.35, 1)
    Tween.StopAll(hit)
    Tween.MoveAnchored(rect, 110, 190, 0.6):Ease(Ease.QuadOut)
    Tween.Fade(group, 0, 0.6):Ease(Ease.QuadIn):OnDone(function() if not IsNull(hit) then hit:SetActive(false) end end)
    Util.say("hero: hit for %d", power)
end

local function attack()
    if skeleton:GetCurrent(0) == "attack" then return end
    skeleton:Play(0, "attack", false)
    skeleton:Queue(0, "idle", true, 0)
    Util.say("hero: attack")
end

function Hero.Open(parent, args)
    root = Util.instantiate("Assets/UI/Kasto/Game/Hero.kasto", parent)
    hero = Heroes.Get(args.index or 1) or Heroes.Get(1)
    skeleton = Util.find(root, "Stage/Character"):GetComponent(SkeletalGraphic)
    hit = Util.find(root, "Stage/Hit")
    skeleton:AddListener(onAnimation)
    Util.onClick(root, "Stage/Character", attack)
    Util.onClick(root, "Back", Screens.Back)
    texts()
    return root
end

function Hero.Update()
    -- A language texture put on the character starts its graphic again from nothing: the idle
    -- comes back at once.
    if not IsNull(skeleton) and skeleton.skeletonData ~= nil and skeleton:GetCurrent(0) == nil then skeleton:Play(0, "idle", true) end
end

function Hero.Close() root, skeleton, hero, hit = nil, nil, nil, nil end

function Hero.Relocalize() texts() end

return Hero
