-- Small helpers shared by the demo's modules.
local Util = {}

function Util.say(fmt, ...)
    Log.Info("[demo] " .. string.format(fmt, ...))
end

-- A readable one-line view of a Lua value (tables sorted by key).
function Util.show(value)
    if type(value) ~= "table" then return tostring(value) end
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. Util.show(value[k]) end
    return "{" .. table.concat(parts, ", ") .. "}"
end

return Util
