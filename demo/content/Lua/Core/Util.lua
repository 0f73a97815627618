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

-- The child at `path` below `root`; a missing child is an error naming both, so a template that
-- lost a part fails where it is used, not three calls later.
function Util.find(root, path)
    local found = root:Find(path)
    if IsNull(found) then error(string.format("%s has no child %s", root.name, path), 2) end
    return found
end

-- Calls `fn` when the button at `path` below `root` is clicked.
function Util.onClick(root, path, fn)
    Util.find(root, path):GetComponent(Button).onClick:AddListener(fn)
end

-- Sets the text of the text control at `path` below `root` (an unchanged text is left alone, so
-- nothing is laid out again).
function Util.setText(root, path, text)
    local control = Util.find(root, path):GetComponent(Text)
    if control.text ~= text then control.text = text end
end

-- Templates are loaded once and kept: a screen opened again instantiates the same asset.
local templates = {}
function Util.instantiate(path, parent)
    local request = templates[path]
    if request == nil then
        request = Assets.LoadAsset(path, AssetType.Template, false)
        if request.error ~= nil and request.error ~= "" then
            Assets.UnloadAsset(request)
            error("cannot load " .. path .. ": " .. request.error, 2)
        end
        templates[path] = request
    end
    if parent == nil then return Object.Instantiate(request.asset) end
    return Object.Instantiate(request.asset, parent)
end

return Util
