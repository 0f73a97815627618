# Every third-party dependency is found here once; modules link the imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
# Lua is linked statically: every call from the host into the Lua API then skips the shared
# library's indirection, which is most of what a call by name costs.
find_library(LUA_STATIC NAMES liblua5.4.a REQUIRED)
add_library(kelvo_lua INTERFACE)
target_include_directories(kelvo_lua SYSTEM INTERFACE ${LUA_INCLUDE_DIRS})
target_link_libraries(kelvo_lua INTERFACE ${LUA_STATIC} m ${CMAKE_DL_LIBS})
find_library(LPEG_STATIC NAMES liblua5.4-lpeg.a REQUIRED)
find_package(Protobuf 3.21 REQUIRED)
# The "protoc" Lua module compiles .proto text with libprotobuf's own parser (libprotoc-dev).
if(NOT TARGET protobuf::libprotoc)
  message(FATAL_ERROR "libprotoc (package libprotoc-dev) not found: run ./kelvo setup")
endif()
find_package(RapidJSON 1.1 REQUIRED CONFIG)
add_library(kelvo_rapidjson INTERFACE)
target_include_directories(kelvo_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
find_package(CURL 7.88 REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle>=3.8)
# Public-key signatures (script patches) live in nettle's companion library.
pkg_check_modules(HOGWEED REQUIRED IMPORTED_TARGET hogweed>=3.8)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)
find_package(SDL2 2.26 REQUIRED CONFIG)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
find_package(ZLIB REQUIRED)
find_package(GTest 1.12 REQUIRED CONFIG)
find_package(benchmark 1.7 REQUIRED CONFIG)
# Rendering, text and diagnostics.
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
find_package(Freetype 2.12 REQUIRED)
# harfbuzz ships no version file: ask for none.
find_package(harfbuzz REQUIRED CONFIG)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# libimgui.a holds the SDL and OpenGL 3 backends, which need SDL2 and dlopen after it on the line.
set_property(TARGET PkgConfig::IMGUI APPEND PROPERTY INTERFACE_LINK_LIBRARIES SDL2::SDL2 ${CMAKE_DL_LIBS})
