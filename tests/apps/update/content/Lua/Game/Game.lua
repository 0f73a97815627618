-- The campaigns' game: once the update has let it in, it says which resource version it runs on
-- and quits with code 0, so each client run of a campaign ends as soon as the game is entered.
-- When the writable directory holds "campaign-open" (a pack name), it first opens that pack
-- asynchronously and says whether it opened.
local Campaign = require "Core.Campaign"

Game = {}

function Game.ClickEffect() end
function Game.ResetClickEffect() end
function Game.OnLowMemory() end
function Game.OnDestroy() end
function Update() end

Log.Info("[campaign] game entered res=" .. Campaign.ResVersion())
local pack = Campaign.PackToOpen()
if pack then
    local request = Assets.LoadBundle(pack, true)
    request:AddListener(function(done)
        Log.Info("[campaign] opened " .. pack .. ": " .. (done.assetBundle and "yes" or ("no, " .. tostring(done.error))))
        Application.Quit(0)
    end)
else
    Application.Quit(0)
end
