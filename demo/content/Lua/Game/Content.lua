-- What the content version brings beside the screens: its number (Config.content), the news of
-- the news pack when the version has one, and the gallery of the pack an update leaves for later.
local json = require "rapidjson"

local Content = {}

local NEWS = "Assets/UI/News/news.txt"
local GALLERY = "Assets/UI/Gallery/board.png"

local version
function Content.Version()
    if version == nil then
        local text = XLuaManager.LoadFile("Config.content")
        local ok, config = pcall(json.decode, text or "")
        version = ok and type(config) == "table" and math.tointeger(config.version) or 0
    end
    return version
end

-- The news text, loaded in the background the first time it is asked for: "" until it is in, and
-- for good when the version has no news pack.
local news, newsRequest
function Content.News()
    if news == nil and newsRequest == nil then
        if not Assets.CheckExistPath(NEWS) then
            news = ""
        else
            newsRequest = Assets.LoadAsset(NEWS, AssetType.TextAsset, true, 1)
            newsRequest:AddListener(function(request)
                news = request.asset ~= nil and (request.text:gsub("%s+$", "")) or ""
                Assets.UnloadAsset(request)
            end)
        end
    end
    return news or ""
end

function Content.HasGallery() return Assets.CheckExistPath(GALLERY) end

-- Calls `done` with the gallery's picture as a sprite once its pack is open (nil on failure).
local galleryRequest
function Content.LoadGallery(done)
    if galleryRequest == nil then galleryRequest = Assets.LoadAsset(GALLERY, AssetType.Sprite, true, 1) end
    galleryRequest:AddListener(function(request)
        done(request.asset)
    end)
end

return Content
