-- The campaigns' game: once the update has let it in, it says which resource version it runs on
-- and quits with code 0, so each client run of a campaign ends as soon as the game is entered.
local Campaign = require "Core.Campaign"

Game = {}

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end
function Update() end

Log.Info("[campaign] game entered res=" .. Campaign.ResVersion())
Application.Quit(0)
