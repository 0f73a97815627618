-- The benchmarks' game. Its first statement tells the start-up benchmark that Lua runs the game;
-- then it says which resource version it was let in on and quits with code 0.
Log.Info("[bench] first Lua line")

Game = {}

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end
function Update() end

local file = io.open(Assets.updatePath .. "version", "rb")
local text = file and file:read("a") or ""
if file then file:close() end
Log.Info("[bench] game entered res=" .. (text:match("res=(%-?%d+)") or "none"))
Application.Quit(0)
