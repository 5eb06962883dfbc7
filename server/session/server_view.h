// What the server's session shows and asks through its window: beside what both programs' windows do
// (window_view.h), the three text boxes and the status bar panel. The Qt window implements it.
// Texts are the system's bytes, one per character, shown as the builder's window shows them; a path is the
// bytes the file system spells it with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/session/session_view_types.h"
#include "common/session/window_view.h"
#include "server/session/server_menu.h"

namespace brindlecor::server {

class ServerView : public WindowView<Item> {
  public:
    // The text boxes Text1..Text3.
    enum Box : int { kAddressBox = 1, kLastVisitorBox, kAccessCountBox };

    virtual void setBoxText(int box, std::string_view text) = 0;
    // Panel 1 of the status bar, the image path.
    virtual void setImagePanel(std::string_view path) = 0;

    virtual void setStatusTip(MenuRef item, std::string_view tip) = 0;

    // A line in the status bar beside the image path that no panel is designed for (why the server does
    // not listen), short enough to fit beside it, with what to do about it for its tool tip; an empty text
    // takes it away.
    virtual void showStatusMessage(std::string_view /*text*/, std::string_view /*advice*/ = {}) {}
};

}  // namespace brindlecor::server
