// The menu part of a session's view (WindowView) on a window's QActions, alike for both windows: each item's
// action found by its designed name, captions in the system's text, data in captions shown as it stands,
// check marks, greying and hiding.
#pragma once

#include <QAction>
#include <string>
#include <string_view>

#include "common/session/session_view_types.h"
#include "widgets/designed_window.h"
#include "widgets/system_text.h"

namespace brindlecor {

// View is a session's view, whose items' designed names objectName gives (found beside the items).
template <class View>
class ActionMenuView : public View {
  public:
    using Ref = typename View::MenuItemRef;

    explicit ActionMenuView(const DesignedWindow* window) : window_(*window) {}

    void setCaption(Ref item, std::string_view caption) override {
        if (QAction* a = menuAction(item)) a->setText(fromSystemText(caption));
    }
    void setDataCaption(Ref item, std::string_view designed, std::string_view data) override {
        setCaption(item, std::string(designed) + captionData(data));
    }
    void setChecked(Ref item, bool checked) override {
        if (QAction* a = menuAction(item)) a->setChecked(checked);
    }
    void setEnabled(Ref item, bool enabled) override {
        if (QAction* a = menuAction(item)) a->setEnabled(enabled);
    }
    void setVisible(Ref item, bool visible) override {
        if (QAction* a = menuAction(item)) a->setVisible(visible);
    }

  protected:
    // The action of the item; null when the window has none. (Not "find", which QWidget has.)
    QAction* menuAction(Ref item) const { return window_.action(fromSystemText(objectName(item))); }

  private:
    const DesignedWindow& window_;
};

}  // namespace brindlecor
