-- What the benchmarks' game reads of the client it runs in.
local Bench = {}

-- "res" of the writable directory's version file: the resource version the update recorded as in
-- place; "none" when there is no such file or key.
function Bench.ResVersion()
    local file = io.open(Assets.updatePath .. "version", "rb")
    if not file then return "none" end
    local text = file:read("a")
    file:close()
    return text:match("res=(%-?%d+)") or "none"
end

return Bench
