// The editors of the Objects table's values, each named for screen readers after its object: a spin box
// bounded by the type's range for Byte, Integer and Long objects, a text box of two hexadecimal digits for
// a Hex object and one as long as the object for a String. A Bit has no editor: its cell is a check box.
#pragma once

#include <QStyledItemDelegate>

namespace brindlecor::server {

class ValueEditorDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace brindlecor::server
