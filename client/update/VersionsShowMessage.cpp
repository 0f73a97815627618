// Versions::ShowMessage sits beside the dialog it shows, so Versions.cpp (the update's file
// formats) stays free of the UI.
#include "client/update/MessageBox.h"
#include "client/update/Versions.h"

namespace kelvo {

engine::Routine Versions::ShowMessage(std::string title, std::string message, std::string okTxt, std::string noTxt,
                                      std::function<void()> okCallback, std::function<void()> noCallback) {
    std::shared_ptr<MessageBox> box = MessageBox::Show(title, message, okTxt, noTxt);
    const uint64_t serial = box->serial();
    // A box closed and shown again for another question before this routine resumed is not
    // this question's answer: that counts as No.
    auto open = [box, serial] { return box->serial() == serial && box->visible(); };
    co_await engine::WaitWhile{open};
    if (box->serial() == serial && box->isOk) {
        if (okCallback) okCallback();
    } else if (noCallback) {
        noCallback();
    }
}

}  // namespace kelvo
