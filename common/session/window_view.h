// What both programs' sessions ask of their windows alike: the menu items' captions and states, message
// boxes, the file-open dialog, the browser, and closing. Each session's view adds what only it shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/session/session_view_types.h"

namespace brindlecor {

template <class Item>
class WindowView {
  public:
    using MenuItemRef = MenuRef<Item>;

    virtual ~WindowView() = default;

    virtual void setCaption(MenuRef<Item> item, std::string_view caption) = 0;
    // A caption made of a designed part, whose "&" marks the access key, and data after it (a file name,
    // an address, a value), which shows exactly as it stands.
    virtual void setDataCaption(MenuRef<Item> item, std::string_view designed, std::string_view data) {
        setCaption(item, std::string(designed) + std::string(data));
    }
    virtual void setChecked(MenuRef<Item> item, bool checked) = 0;
    virtual void setEnabled(MenuRef<Item> item, bool enabled) = 0;
    virtual void setVisible(MenuRef<Item> item, bool visible) = 0;

    // A message box with an OK button.
    virtual void messageBox(std::string_view title, std::string_view text, BoxIcon icon) = 0;
    // A file-open dialog for an existing file; nothing when it was cancelled.
    virtual std::optional<std::string> chooseFile(const FileDialogRequest& request) = 0;
    // Opens an address with the desktop's URL handler; false when none could.
    virtual bool openUrl(const std::string& url) = 0;
    // Closes the window, which ends the program.
    virtual void closeWindow() = 0;
};

}  // namespace brindlecor
