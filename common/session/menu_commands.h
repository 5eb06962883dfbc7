// A session's menu commands as a table: each item that runs a command of the session beside the member
// function it runs, so that a session looks its commands up instead of writing a switch of them.
#pragma once

#include <cstddef>

namespace brindlecor {

template <class Session, class Item>
struct MenuCommand {
    Item item;
    void (Session::*run)();
};

// Runs the command of item from table on session; false when the table has none for it.
template <class Session, class Item, size_t N>
bool runMenuCommand(Session& session, Item item, const MenuCommand<Session, Item> (&table)[N]) {
    for (const MenuCommand<Session, Item>& command : table) {
        if (command.item != item) continue;
        (session.*command.run)();
        return true;
    }
    return false;
}

}  // namespace brindlecor
