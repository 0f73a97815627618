/*
 * Holds the shared configuration record and builds the two address parts that depend on the
 * running platform.
 */
#include "client/util/EnvConfig.h"

#include "client/util/PlatformUtility.h"
#include "engine/core/Application.h"

namespace kelvo {

namespace {
std::shared_ptr<EnvConfig> g_instance;
}

EnvConfig* EnvConfig::Instance() { return g_instance.get(); }

void EnvConfig::SetInstance(std::shared_ptr<EnvConfig> config) { g_instance = std::move(config); }

std::string EnvConfig::httpFlag() {
    return engine::Application::platform() == engine::RuntimePlatform::IPhonePlayer ? "https://" : "http://";
}

std::string EnvConfig::cdnUrl() const {
    // The name is null on a platform without one; the result is then resServerUrl followed by "/".
    const std::string* name = PlatformUtility::PlatformName();
    return resServerUrl + (name ? *name : std::string()) + "/";
}

}  // namespace kelvo
