#pragma once
// Connects the subsystems that must not know each other's concrete classes: the asset manager's
// language substitution and existence check, the shader pack around a full reload. Only boot knows
// every manager, so the connections are made here, once per process, before the boot routine runs.
class ClientWiring {
public:
    static void Install();
};
