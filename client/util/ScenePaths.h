#pragma once
// The scene objects the client finds by name or path. The boot scene's data, the demo's templates
// and Lua scripts use the same names, so these texts are fixed; code names them only through here.
namespace kelvo::ScenePaths {

// The application's manager object: the game manager, the Lua host, the update's state machine
// and the platform bridge's messages all live on it (created when the scene lacks it).
inline constexpr const char* GameManager = "GameManager";
// The boot scene's UI root and its overlay canvas (a child of UIRoot).
inline constexpr const char* UIRoot = "UIRoot";
inline constexpr const char* RootCanvas = "RootCanvas";
// The area of the root canvas the update window, the message boxes and the first screen go under.
inline constexpr const char* ShowAreaName = "ShowArea";
inline constexpr const char* ShowArea = "UIRoot/RootCanvas/ShowArea";

}  // namespace kelvo::ScenePaths
