// The shapes that both programs' sessions hand to their windows, in standard C++ so that the sessions and
// their tests need no Qt: a line of a menu tree, the icon of a message box and the request for a file-open
// dialog. Each program names its own menu items (an enum) and keeps its own tree.
#pragma once

#include <string>
#include <string_view>

namespace brindlecor {

// A text that is data (a file name, an address, an override value) as part of a menu caption, where a
// single "&" marks the access key: every "&" doubled, so that the caption shows the data as it stands and
// only the designed access keys remain access keys.
inline std::string captionData(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (const char c : data) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

// One item of a menu tree; index is 1-based for the items of an array and 0 otherwise.
template <class Item>
struct MenuRef {
    Item item{};
    int index = 0;
    bool operator==(const MenuRef&) const = default;
};

// One line of a menu tree: a menu on the menu bar, a command on the menu bar itself, an entry of the last
// menu, or a separator; with the caption it carries before start-up changes it, and whether it is checked
// and unchecked.
template <class Item>
struct MenuLine {
    enum Kind { Menu, MenuBarCommand, Entry, Separator } kind;
    MenuRef<Item> ref{};
    std::string caption;
    bool checkable = false;
};

enum class BoxIcon { None, Information, Exclamation, Critical };

// The dialog's filters in the "Caption|pattern|Caption|pattern" form, the first one selected, and the
// folder it opens in.
struct FileDialogRequest {
    std::string filter;
    std::string startFolder;
};

}  // namespace brindlecor
