-- The packs an update left for later: once the game runs, resumes LaterUpdateManager's background
-- walk over the deferred list and reports its progress from currDownloadSize / downloadTotalSize;
-- at the framework's "GAME_LaterUpdate_Complete" the new content is there (content version 2's
-- gallery picture). A start with nothing left for later reads a total of 0 and says so after a
-- second.
local Util = require "Core.Util"

local Later = {}

local GRACE_SECONDS = 1.0
local state = "waiting"   -- waiting, loading, done
local startedAt = 0
local lastDone = -1
local total = 0

local previousNotify = GDispatchNotify
function GDispatchNotify(event, ...)
    if event == "GAME_LaterUpdate_Complete" then
        local later = LaterUpdateManager.Instance
        Util.say("later update: complete, %d/%d bytes in place", later.currDownloadSize, later.downloadTotalSize)
        state = "done"
    end
    if previousNotify then return previousNotify(event, ...) end
end

function Later.Start()
    startedAt = Time.realtimeSinceStartup
end

function Later.Update()
    if state == "done" then return end
    local later = LaterUpdateManager.Instance
    local done
    done, total = later.currDownloadSize, later.downloadTotalSize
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

function Later.Done() return state == "done" end

-- The line the title shows: the progress while packs arrive, then that they are ready; empty
-- when nothing was left for later.
function Later.StatusText()
    if state == "loading" and total > 0 then
        return Localization.Format("later.progress", math.floor(LaterUpdateManager.Instance.currDownloadSize * 100 / total))
    end
    if state == "done" and total > 0 then return Localization.Get("later.done") end
    return ""
end

return Later
