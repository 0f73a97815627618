/*
 * Keeps one process-wide slot for the installed box and looks it up on each Current call, so a
 * newly installed box serves the next caller that asks.
 */
#include "client/download/IUpdateMessageBox.h"

#include "engine/core/Log.h"

namespace kelvo {
namespace {

std::shared_ptr<IUpdateMessageBox>& Installed() {
    static std::shared_ptr<IUpdateMessageBox> box;
    return box;
}

}  // namespace

// The reference is borrowed: Install may destroy the previous box, so fetch it again instead of
// storing it.
IUpdateMessageBox& IUpdateMessageBox::Current() {
    static LoggingUpdateMessageBox fallback;
    auto& installed = Installed();
    return installed ? *installed : static_cast<IUpdateMessageBox&>(fallback);
}

void IUpdateMessageBox::Install(std::shared_ptr<IUpdateMessageBox> box) { Installed() = std::move(box); }

void LoggingUpdateMessageBox::Show(const MessageBoxTexts& texts, AnswerCallback) {
    ++m_open;
    engine::Log::Warning("update message box: " + texts.title + " | " + texts.content + " | " + texts.okText + " | " +
                         texts.noText);
}

void LoggingUpdateMessageBox::CloseAll() { m_open = 0; }

}  // namespace kelvo
