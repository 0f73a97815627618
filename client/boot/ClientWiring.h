#pragma once
namespace kelvo {

// Connects the subsystems that must not know each other's concrete classes: the asset manager's
// language substitution and existence check, the shader pack around a full reload. Only boot knows
// every manager, so the connections are made here, once per process, before the boot routine runs.
// Also registers the component types that data-built templates and scenes may name.
class ClientWiring {
public:
    static void Install();
    // Only the update window's loads through the asset manager (part of Install; tests of the
    // window use it alone).
    static void InstallUpdateWindowAssets();
    // Only Utility's helpers that read higher rooms (part of Install).
    static void InstallUtilityHooks();
};

}  // namespace kelvo
