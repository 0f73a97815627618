-- The talk with the game server through NetManager: connects once the game has booted (the
-- server's address comes from the center server's answer, "game_server" and "game_port"), sends
-- letters as "demo.Letter" protobuf messages that the server echoes, asks for news pushes, and keeps
-- what was said for the Messages screen. When the server cannot be reached the state says why and
-- the rest of the game goes on; Retry connects again.
local Util = require "Core.Util"
local json = require "rapidjson"
local pb = require "pb"

local Net = {}

local ECHO, PUSH = 1, 2
local MAX_ENTRIES = 8   -- what the Messages screen shows; older lines go

local state = "idle"   -- idle, connecting, online, offline
local reason = ""
local server, port
local entries = {}     -- { text = function returning the localised line }
local listeners = {}
local serial = 0
local awaited = 0    -- answers the server still owes: echoes of letters, asked-for news

local function changed()
    for _, fn in ipairs(listeners) do fn() end
end

local function add(entry)
    entries[#entries + 1] = entry
    if #entries > MAX_ENTRIES then table.remove(entries, 1) end
    changed()
end

local ERRORS = { [0] = "closed", [1] = "cannot connect", [2] = "bad data", [3] = "send failed", [4] = "connection lost",
    [5] = "timed out" }

Network = Network or {}

function Network.OnConnect(msgID, data, errorCode)
    state = "online"
    Util.say("network: connected to %s", server)
    changed()
end

function Network.OnSocket(msgID, data, errorCode)
    if msgID == ECHO then
        local ok, letter = pcall(pb.decode, "demo.Letter", data)
        awaited = math.max(0, awaited - 1)
        if ok and type(letter) == "table" and letter.text then
            Util.say("network: letter %d came back: %q from %s", letter.serial or 0, letter.text, letter.from or "?")
            add({ text = function() return Localization.Format("messages.echo", letter.text, letter.from or "?") end })
        else
            Util.say("network: an echo of %d bytes that is no letter", #data)
        end
    elseif msgID == PUSH then
        awaited = math.max(0, awaited - 1)
        local n = errorCode + 1
        Util.say("network: news %d (body %d)", n, #data == 4 and string.unpack("<i4", data) or -1)
        add({ text = function() return Localization.Format("messages.pushed", n) end })
    else
        Util.say("network: message %d (error code %d, %d bytes)", msgID, errorCode, #data)
    end
end

function Network.OnDisconnect(msgID, data, errorCode)
    awaited = 0
    state = "offline"
    reason = ERRORS[errorCode] or ("error " .. tostring(errorCode))
    Util.say("network: the game server is unreachable or closed (%s, error code %d)", reason, errorCode)
    changed()
end

function Net.Connect()
    if server == nil then return end
    state = "connecting"
    changed()
    Util.say("network: connecting to %s (port %d)", server, port)
    NetManager.Instance:SendConnect(server, port, "&demo=1")
end

function Net.Start()
    local ok, answer = pcall(json.decode, EnvConfig.Instance.extraParam or "")
    if not ok or type(answer) ~= "table" or type(answer.game_server) ~= "string" then
        state = "offline"
        reason = "no game server named"
        Util.say("network: the center answer names no game server")
        changed()
        return
    end
    server = answer.game_server
    port = math.tointeger(answer.game_port) or 0
    Net.Connect()
end

function Net.Online() return state == "online" end
-- The connection has an outcome and the server owes nothing more.
function Net.Settled() return state ~= "connecting" and state ~= "idle" and awaited == 0 end

-- The status line, in the current language.
function Net.StatusText()
    if state == "online" then return Localization.Get("net.online") end
    if state == "offline" then return Localization.Format("net.offline", reason) end
    return Localization.Get("net.connecting")
end

function Net.SendLetter()
    if state ~= "online" then return false end
    serial = serial + 1
    local text = Localization.Format("messages.letter", serial)
    local bytes = pb.encode("demo.Letter", { from = "demo", text = text, sent_at = Time.frameCount, serial = serial })
    if not NetManager.Instance:SendMessage(ECHO, bytes) then return false end
    awaited = awaited + 1
    Util.say("network: letter %d sent (%d bytes)", serial, #bytes)
    add({ text = function() return Localization.Format("messages.sent", text) end })
    return true
end

function Net.AskNews(count)
    if state ~= "online" then return false end
    Util.say("network: asking for %d news", count)
    if not NetManager.Instance:SendMessage(PUSH, string.pack("<i4", count)) then return false end
    awaited = awaited + count
    return true
end

function Net.Entries() return entries end

-- `fn` is called whenever the state or the entries change; returns a function that stops it.
function Net.Listen(fn)
    listeners[#listeners + 1] = fn
    return function()
        for i, f in ipairs(listeners) do
            if f == fn then table.remove(listeners, i) return end
        end
    end
end

return Net
