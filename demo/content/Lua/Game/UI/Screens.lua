-- The screen stack. A screen is a module with Open(parent, args) returning its root object, and
-- optionally Close(), Update(dt) and Relocalize() (the language changed). Only the top screen
-- exists: opening another one destroys the one below and Back rebuilds it from its template, so a
-- screen never shows stale texts and leaves nothing behind.
local Util = require "Core.Util"

local Screens = {}

local parent           -- the canvas's "Screens" object
local stack = {}       -- { module =, name =, args = }
local current          -- { entry =, object = }

local function close()
    if current == nil then return end
    local module = current.entry.module
    if module.Close then module.Close() end
    if not IsNull(current.object) then Object.Destroy(current.object) end
    current = nil
end

local function show(entry)
    close()
    local object = entry.module.Open(parent, entry.args or {})
    current = { entry = entry, object = object }
    Util.say("screen: %s", entry.name)
end

function Screens.Init(screensObject) parent = screensObject end

-- Opens `module` (named `name` in the log) on top of the current screen.
function Screens.Push(name, module, args)
    stack[#stack + 1] = { module = module, name = name, args = args }
    show(stack[#stack])
end

-- Back to the screen below; nothing when the current one is the last.
function Screens.Back()
    if #stack <= 1 then return false end
    stack[#stack] = nil
    show(stack[#stack])
    return true
end

function Screens.Name() return current and current.entry.name or "" end

function Screens.Update(dt)
    if current and current.entry.module.Update then current.entry.module.Update(dt) end
end

function Screens.Relocalize()
    if current and current.entry.module.Relocalize then current.entry.module.Relocalize() end
end

return Screens
