-- The benchmarks' game. Its first statement tells the start-up benchmark that Lua runs the game;
-- then it says which resource version it was let in on and quits with code 0.
Log.Info("[bench] first Lua line")

Game = {}

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end
function Update() end

local Bench = require "Core.Bench"
Log.Info("[bench] game entered res=" .. Bench.ResVersion())
Application.Quit(0)
