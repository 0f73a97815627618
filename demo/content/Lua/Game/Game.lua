-- The demo game's entry module. It logs what the client booted with, builds the game's root from
-- its template (the cameras: the main one, the UI camera with its blur, and the canvas the screens
-- live on), opens the title screen and starts talking to the game server and fetching the packs an
-- update left for later. From then on the screens drive themselves; the back key (Escape) goes
-- back one screen.
local Util = require "Core.Util"
local pb = require "pb"
local Heroes = require "Game.Heroes"
local Screens = require "Game.UI.Screens"
local Net = require "Game.Net"
local Later = require "Game.Later"
require "Game.Lang"

Game = {}

local function bootReport()
    local config = EnvConfig.Instance
    Util.say("booted on %s: channel=%s package=%d version=%q", PlatformUtility.PlatformName or "?",
        config.channel, config.package, config.version)
    Util.say("center=%s resources=%s cdn=%s", config.centerServerUrl, config.resServerUrl, config.cdnUrl)
    Util.say("language type %d", LanguageMgr.Instance.languageType)
    Util.say("text table: %s", Localization.Get("welcome"))
    -- Content version 1 has no "title" text and shows the raw key; version 2's script patch fixes it.
    Util.say("title: %s", Localization.Get("title"))
end

-- The cameras and the canvas, both kept for the whole game. The UI camera draws over the main
-- camera's picture, so what its blur snapshots is the whole screen; a battle puts its flare camera
-- between them. The canvas faces the UI camera.
-- The shaders of the blur, the blurred backdrop and the lens flares come from the shared shader
-- pack; their materials name them, so they are loaded (and held) before anything draws with them.
local shaders = {}
local function loadShaders()
    for _, name in ipairs({ "DualBlur", "UIBlurBackground", "LensFlare" }) do
        shaders[name] = Utility.FindShader(name)
        if shaders[name] == nil then Util.say("shader %s is missing; its effect draws nothing", name) end
    end
end

local function buildRoot()
    local root = Util.instantiate("Assets/UI/Kasto/Game/GameRoot.kasto", nil)
    SceneObject.DontDestroyOnLoad(root)
    local uiCamera = Util.find(root, "UICamera"):GetComponent(Camera)
    Util.find(root, "MainCamera"):GetComponent(Camera).cameraStack = { uiCamera }
    local canvas = Util.instantiate("Assets/UI/Kasto/Game/GameCanvas.kasto", nil)
    SceneObject.DontDestroyOnLoad(canvas)
    canvas:GetComponent(Canvas).worldCamera = uiCamera
    Screens.Init(Util.find(canvas, "Screens"))
end

-- For scripted play (kelvo-client --script): what is on screen, and whether it has settled.
Demo = {}
function Demo.Screen() return Screens.Name() end
function Demo.Idle()
    local name = Screens.Name()
    if name == "heroes" then return require("Game.UI.HeroList").Settled() end
    if name == "battle" then return require("Game.UI.Battle").Ready() end
    if name == "messages" then return Net.Settled() end
    return name ~= ""
end

function Update(deltaTime, unscaledDeltaTime)
    Later.Update()
    if Input.GetKeyDown(KeyCode.Escape) then Screens.Back() end
    Screens.Update(deltaTime)
end

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() Util.say("low memory: releasing caches") end
function Game.OnDestroy() Util.say("game manager destroyed") end

bootReport()
assert(pb.load(XLuaManager.LoadFile("Config.demo_pb")))
Heroes.Load()
Later.Start()
loadShaders()
Net.Start()
-- The screens' pack and the packs it depends on (fonts, pictures, the character) are opened in the
-- background first; the title follows once they are in, a frame or two later. Opening them
-- synchronously now could meet a pack the framework is still opening in the background since the
-- game started, whose assets are not there yet.
local screensPack = Assets.LoadBundle("ui/game.qpak", true)
screensPack:AddListener(function(request)
    if request.error ~= nil and request.error ~= "" then
        Util.say("the screens cannot be shown: %s", request.error)
        return
    end
    buildRoot()
    Screens.Push("title", require "Game.UI.Title")
end)
Util.say("Game.Game loaded: %d heroes", Heroes.Count())
