-- What the campaigns' game reads of the client it runs in.
local Campaign = {}

-- "res" of the writable directory's version file: the resource version the update recorded as in
-- place; "none" when there is no such file or key.
function Campaign.ResVersion()
    local file = io.open(Assets.updatePath .. "version", "rb")
    if not file then return "none" end
    local text = file:read("a")
    file:close()
    return text:match("res=(%-?%d+)") or "none"
end

-- The pack named by the writable directory's "campaign-open", or nil.
function Campaign.PackToOpen()
    local file = io.open(Assets.updatePath .. "campaign-open", "rb")
    if not file then return nil end
    local name = file:read("l")
    file:close()
    return name
end

return Campaign
