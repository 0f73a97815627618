#pragma once
// The boot component: the first of ours the player runs. Publishes the configuration record,
// completes it, seeds the writable directory from the package where needed, asks the center
// server for the client configuration, starts crash reporting, checks the package's base
// resources, loads the manifest and hands over to the application facade. Main thread.
#include <memory>
#include <string>

#include "client/boot/ServerType.h"
#include "engine/core/Component.h"
#include "engine/core/Routine.h"


namespace kelvo {

class EnvConfig;

class GameInit : public engine::Component {
    KELVO_COMPONENT(GameInit)
public:
    GameInit();

    // Configured values of the boot scene.
    ServerType centerServerType = ServerType::外网正式;
    ServerType resServerType = ServerType::外网正式;
    std::shared_ptr<EnvConfig> envConfig;

    void ApplyFields(const engine::FieldMap& fields) override;

    // Prepares the process and publishes the record (once, when created).
    void Awake() override;
    // Runs the start routine across frames.
    void Start() override;
    uint32_t WantedCallbacks() const override { return 0; }

    engine::Routine StartRoutine();
    // The client-data exchange with the center server; await it.
    engine::Routine RequestData();
    // Applies "sdkConfig.txt" at `desFileName`.
    void ReadConfig(const std::string& desFileName);
    // Sets isDebug; true adds the in-game log window (OutLog) to the boot object or enables the one
    // there, false removes it through its DestroyOutLog.
    void OutLogEnable(bool isDebug);
    void BuglyInit();

    // True once StartRoutine reached the hand-over.
    bool handedOver() const { return m_handedOver; }

private:
    // GET basePath + from, written to updatePath + to; true when it succeeded.
    engine::Routine Copy(std::string from, std::string to, std::shared_ptr<bool> ok);
    bool m_handedOver = false;
};

}  // namespace kelvo
