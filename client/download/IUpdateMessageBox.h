#pragma once
// The modal message box through which the hot update asks the player (retry, quit, confirm).
// The update window's pooled dialog implements it; until one is installed, the logging default
// records every box and its texts and never answers, so a headless run shows what it would have
// asked. Main thread only: Show, CloseAll and every answer run there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kelvo {

// The button the player pressed; the values are those of the dialog's event ids.
enum class MessageBoxAnswer : int32_t { Ok = 0, No = 1 };

struct MessageBoxTexts {
    std::string title;
    std::string content;
    std::string okText;
    std::string noText;
};

class IUpdateMessageBox {
public:
    using AnswerCallback = std::function<void(MessageBoxAnswer)>;

    virtual ~IUpdateMessageBox() = default;

    // Shows a box with the four texts (already localised). `onAnswer` is called at most once, on
    // the main thread, after the box has closed; it may show another box or close them all.
    virtual void Show(const MessageBoxTexts& texts, AnswerCallback onAnswer) = 0;
    // Hides every open box. Whether a box closed this way still delivers an answer is the
    // implementation's contract (the update window's boxes do not).
    virtual void CloseAll() = 0;

    // The box the update uses now: the installed one, else the logging default.
    static IUpdateMessageBox& Current();
    // Installs `box` process-wide; null puts the logging default back.
    static void Install(std::shared_ptr<IUpdateMessageBox> box);
};

// Logs "update message box: " + title + " | " + content + " | " + OK text + " | " + No text at
// warning level and keeps the answer callback unanswered until CloseAll drops it.
class LoggingUpdateMessageBox : public IUpdateMessageBox {
public:
    void Show(const MessageBoxTexts& texts, AnswerCallback onAnswer) override;
    void CloseAll() override;
    int open() const { return m_open; }

private:
    int m_open = 0;
};

}  // namespace kelvo
