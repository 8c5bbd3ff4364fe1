#pragma once

#include "core/uUserInterface.h"

namespace zembra {

// The desktop program's dialogs: Qt message boxes with the captions the core chose.
class TQtUserInterface final : public IUserInterface {
public:
    TModalResult MessageDialog(const TMessageDialogRequest& request) override;
};

} // namespace zembra
