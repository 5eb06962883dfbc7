// The editors of the Objects table's values, each named for screen readers after its object: a text box
// that takes every key typed, for every type but Bit (whose cell is a check box). What is typed is written
// as the Value box writes it, through the bench, which parses and checks it as the control interface does:
// a value the object cannot take is refused with its reason, nothing is written, and Enter leaves the editor
// open with the text as typed, so that it can be put right.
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

  protected:
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    mutable bool refused_ = false;  // the last value handed to the model was not written
};

}  // namespace brindlecor::server
