-- The demo's talk with the game server: connects through NetManager once the game has booted,
-- sends an echo and asks for a push of five messages, logs what comes back, then disconnects.
-- The server's address comes from the center server's answer ("game_server", "game_port").
local Util = require "Core.Util"
local json = require "rapidjson"

local NetDemo = {}

local ECHO, PUSH = 1, 2
local PUSH_COUNT = 5
local pushed = 0
local echoed = false
local done = false

local function int32(n)
    return string.pack("<i4", n)
end

local function finish()
    if echoed and pushed == PUSH_COUNT then
        Util.say("network: got the echo and %d pushed messages; disconnecting", pushed)
        NetManager.Instance:Disconnect()
        done = true
    end
end

Network = Network or {}

function Network.OnConnect(msgID, data, errorCode)
    Util.say("network: connected (id %d, error code %d)", msgID, errorCode)
    NetManager.Instance:SendMessage(ECHO, "hello from Lua\0with a zero byte")
    NetManager.Instance:SendMessage(PUSH, int32(PUSH_COUNT))
end

function Network.OnSocket(msgID, data, errorCode)
    if msgID == ECHO then
        echoed = true
        Util.say("network: echo of %d bytes: %q", #data, data)
    elseif msgID == PUSH then
        pushed = pushed + 1
        Util.say("network: push %d/%d (error code %d, body %d)", pushed, PUSH_COUNT, errorCode,
            string.unpack("<i4", data))
    else
        Util.say("network: message %d (error code %d, %d bytes)", msgID, errorCode, #data)
    end
    finish()
end

function Network.OnDisconnect(msgID, data, errorCode)
    Util.say("network: disconnected by the server (error code %d)", errorCode)
    done = true
end

function NetDemo.Start()
    local ok, answer = pcall(json.decode, EnvConfig.Instance.extraParam or "")
    if not ok or type(answer) ~= "table" or type(answer.game_server) ~= "string" then
        Util.say("network: the center answer names no game server; skipping the network demo")
        done = true
        return
    end
    local port = math.tointeger(answer.game_port) or 0
    Util.say("network: connecting to %s (port %d)", answer.game_server, port)
    NetManager.Instance:SendConnect(answer.game_server, port, "&demo=1")
end

-- The talk is over: both answers came, the server closed, or there was no server to talk to.
function NetDemo.Done() return done end

return NetDemo
