/*
 * Holds the current snapshot in a function-local static built on first use; replacing it swaps the
 * pointer, so holders of the old one keep it alive.
 */
#include "engine/text/TextLanguage.h"

namespace engine {
namespace {
std::shared_ptr<const TextLanguage>& Slot() {
    static std::shared_ptr<const TextLanguage> current = std::make_shared<const TextLanguage>();
    return current;
}
}  // namespace

std::shared_ptr<const TextLanguage> TextLanguage::Current() { return Slot(); }

void TextLanguage::SetCurrent(TextLanguage language) { Slot() = std::make_shared<const TextLanguage>(std::move(language)); }

}  // namespace engine
