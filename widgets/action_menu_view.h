// The menu part of a session's view (WindowView) on a window's QActions, alike for both windows: captions in
// the system's text, data in captions shown as it stands, check marks, greying and hiding.
#pragma once

#include <QAction>
#include <string>
#include <string_view>

#include "common/session/session_view_types.h"
#include "widgets/system_text.h"

namespace brindlecor {

// View is a session's view; the window gives the action of each item (find), or null for none.
template <class View>
class ActionMenuView : public View {
  public:
    using Ref = typename View::MenuItemRef;

    void setCaption(Ref item, std::string_view caption) override {
        if (QAction* a = find(item)) a->setText(fromSystemText(caption));
    }
    void setDataCaption(Ref item, std::string_view designed, std::string_view data) override {
        setCaption(item, std::string(designed) + captionData(data));
    }
    void setChecked(Ref item, bool checked) override {
        if (QAction* a = find(item)) a->setChecked(checked);
    }
    void setEnabled(Ref item, bool enabled) override {
        if (QAction* a = find(item)) a->setEnabled(enabled);
    }
    void setVisible(Ref item, bool visible) override {
        if (QAction* a = find(item)) a->setVisible(visible);
    }

  protected:
    virtual QAction* find(Ref item) const = 0;
};

}  // namespace brindlecor
