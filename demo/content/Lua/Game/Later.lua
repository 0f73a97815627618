-- The demo's packs left for later: once the game runs, resumes LaterUpdateManager's background
-- walk over the deferred list, logs its progress from currDownloadSize / downloadTotalSize, and
-- reports the framework's "GAME_LaterUpdate_Complete". A start with nothing left for later (no
-- update, or the packs already in place) reads a total of 0; the demo says so after a second.
local Util = require "Core.Util"

local LaterDemo = {}

local GRACE_SECONDS = 1.0
local state = "waiting"   -- waiting, loading, done
local startedAt
local lastDone = -1

local previousNotify = GDispatchNotify
function GDispatchNotify(event, ...)
    if event == "GAME_LaterUpdate_Complete" then
        local later = LaterUpdateManager.Instance
        Util.say("later update: complete, %d/%d bytes in place", later.currDownloadSize, later.downloadTotalSize)
        state = "done"
    end
    if previousNotify then return previousNotify(event, ...) end
end

function LaterDemo.Start()
    startedAt = Time.realtimeSinceStartup
end

function LaterDemo.Update()
    if state == "done" then return end
    local later = LaterUpdateManager.Instance
    local done, total = later.currDownloadSize, later.downloadTotalSize
    if state == "waiting" then
        if total > 0 then
            state = "loading"
            Util.say("later update: fetching %d bytes in the background", total)
            later.StopLoad = false
        elseif Time.realtimeSinceStartup - startedAt >= GRACE_SECONDS then
            state = "done"
            Util.say("later update: nothing left for later")
        end
        return
    end
    if done ~= lastDone then
        lastDone = done
        Util.say("later update: %d/%d bytes", done, total)
    end
end

function LaterDemo.Done() return state == "done" end

return LaterDemo
