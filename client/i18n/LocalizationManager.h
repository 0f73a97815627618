#pragma once
// The process-wide "text table replaced" broadcast. Localization::SetLanguage raises OnLocalize
// after installing a new table; text components that show keyed texts register on it and read their
// texts again. Main thread only.
#include <functional>

#include "client/i18n/CallbackList.h"

namespace kelvo {

class LocalizationManager {
public:
    using GameVoidDelegate = CallbackList::Fn;

    static inline CallbackList OnLocalize;
};

}  // namespace kelvo
