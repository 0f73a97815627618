-- Letters to and from the game server: "Send a letter" sends a demo.Letter (protobuf) that the
-- server echoes, "Ask for news" asks it for five pushed messages; the board shows what was said,
-- newest last, decoded with "pb". When the server is out of reach the status line says so and
-- Retry connects again; the rest of the game does not wait for it.
local Util = require "Core.Util"
local Screens = require "Game.UI.Screens"
local Net = require "Game.Net"

local Messages = {}

local root, stopListening

local function refresh()
    if root == nil or IsNull(root) then return end
    Util.setText(root, "Status", Net.StatusText())
    local lines = {}
    for _, entry in ipairs(Net.Entries()) do lines[#lines + 1] = entry.text() end
    Util.setText(root, "Board/Log", table.concat(lines, "\n"))
    Util.find(root, "Retry"):SetActive(not Net.Online() and Net.StatusText() ~= Localization.Get("net.connecting"))
    for _, path in ipairs({ "Status", "Board/Log" }) do Util.find(root, path):GetComponent(TextEx):UpdateFontForLanguage() end
end

function Messages.Open(parent, args)
    root = Util.instantiate("Assets/UI/Kasto/Game/Messages.kasto", parent)
    Util.onClick(root, "Header/Back", Screens.Back)
    Util.onClick(root, "Send", Net.SendLetter)
    Util.onClick(root, "Push", function() Net.AskNews(5) end)
    Util.onClick(root, "Retry", Net.Connect)
    stopListening = Net.Listen(refresh)
    refresh()
    return root
end

function Messages.Close()
    if stopListening then stopListening() end
    root, stopListening = nil, nil
end

function Messages.Relocalize() refresh() end

return Messages
