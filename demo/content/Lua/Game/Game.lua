-- The demo game: shows in the log what the client booted with and what the framework can do,
-- counts frames for a few seconds, waits for the talk with the game server and the packs left for
-- later (a bounded wait), then quits.
local Util = require "Core.Util"
local json = require "rapidjson"
local pb = require "pb"
local NetDemo = require "Game.NetDemo"
local LaterDemo = require "Game.LaterDemo"

Game = {}

local RUN_SECONDS = 3.0
-- Past this the game quits even if the network or the background download has not finished.
local WAIT_SECONDS = 20.0
local frames = 0
local startedAt = Time.realtimeSinceStartup
local quitting = false

local function bootReport()
    local config = EnvConfig.Instance
    Util.say("booted on %s: channel=%s package=%d version=%q", PlatformUtility.PlatformName or "?",
        config.channel, config.package, config.version)
    Util.say("center=%s resources=%s cdn=%s", config.centerServerUrl, config.resServerUrl, config.cdnUrl)
    Util.say("center answer: %s", config.extraParam)
    Util.say("language type %d", LanguageMgr.Instance.languageType)
end

local function textTable()
    Util.say("text table: %s", Localization.Get("welcome"))
    -- Content version 1 has no "title" text and shows the raw key; version 2's script patch fixes it.
    Util.say("title: %s", Localization.Get("title"))
    Util.say("text table (two lines): %s", (Localization.Get("farewell"):gsub("\n", " / ")))
    Util.say("missing key reads as itself: %s", Localization.Get("no.such.key"))
end

local function jsonRoundTrip()
    local hero = { name = "Aria", level = 12, tags = { "mage", "healer" }, guild = json.null }
    local text = json.encode(hero, { sort_keys = true })
    local back = json.decode(text)
    Util.say("json: %s -> level %d, %d tags, guild is null: %s", text, back.level, #back.tags,
        tostring(back.guild == json.null))
end

local function protobufRoundTrip()
    assert(pb.load(XLuaManager.LoadFile("Config.demo_pb")))
    local hero = { id = 9007199254740993, name = "Aria", bag = { { id = 1, name = "potion" }, { id = 2, name = "map" } },
        stats = { hp = 120, mp = 45 } }
    local bytes = pb.encode("demo.Hero", hero)
    local back = pb.decode("demo.Hero", bytes)
    Util.say("protobuf: %d bytes -> id %d, %s, bag %s/%s, hp %d", #bytes, back.id, back.name, back.bag[1].name,
        back.bag[2].name, back.stats.hp)
end

-- The frame on screen: a camera and three sprites of the logo, a scene of the content packs.
local function showDemoFrame()
    local request = Assets.LoadSceneAsync("Assets/Scenes/DemoFrame.scene", true)
    request:AddListener(function(done)
        if done.error ~= nil and done.error ~= "" then
            Util.say("demo frame failed: %s", done.error)
        else
            Util.say("demo frame shown: scene %s", done.name)
        end
    end)
end

local function loadAndReleaseTexture()
    local request = Assets.LoadAsset("Assets/UI/Textures/logo.png", AssetType.Texture2D, true, 1)
    request:AddListener(function(done)
        if done.error ~= nil and done.error ~= "" then
            Util.say("texture failed: %s", done.error)
        else
            Util.say("texture loaded: %s (%s), releasing it", done.name, done.asset.name)
        end
        Assets.UnloadAsset(done)
    end)
end

local sound

local function playSound()
    local manager = SceneObject.Find("AudioManager"):GetComponent("AudioManager")
    sound = manager:CreateSFX()
    sound.AssetName = "chime"
    Util.say("sound: asked for 'chime' on a sound-effect channel (volume %.2f)", sound.Volume)
end

local function soundReport()
    local source = sound.audioSource
    if source.isPlaying then
        Util.say("sound: 'chime' playing, at %.2f s of the clip", source.time)
    else
        Util.say("sound: 'chime' not playing")
    end
end

function Update(deltaTime, unscaledDeltaTime)
    frames = frames + 1
    if frames == 12 then soundReport() end
    if quitting then return end
    LaterDemo.Update()
    local elapsed = Time.realtimeSinceStartup - startedAt
    local settled = NetDemo.Done() and LaterDemo.Done()
    if elapsed >= RUN_SECONDS and (settled or elapsed >= WAIT_SECONDS) then
        quitting = true
        if not settled then
            Util.say("still waiting after %.0f s (network done: %s, later update done: %s)", elapsed,
                tostring(NetDemo.Done()), tostring(LaterDemo.Done()))
        end
        Util.say("%s", Localization.Format("frames", tostring(frames), string.format("%.1f", elapsed)))
        Util.say("quitting")
        Application.Quit(0)
    end
end

function Game.ClickEffect() Util.say("tap") end
function Game.ResetClickEffect() end
function Game.OnLowMemory() Util.say("low memory: releasing caches") end
function Game.OnDestroy() Util.say("game manager destroyed") end

bootReport()
textTable()
jsonRoundTrip()
protobufRoundTrip()
showDemoFrame()
loadAndReleaseTexture()
playSound()
NetDemo.Start()
LaterDemo.Start()
Util.say("Game.Game loaded; running for %.0f seconds", RUN_SECONDS)
